"""Stand-in processing engine: text layer by pdftotext, simple rules instead of a model."""
