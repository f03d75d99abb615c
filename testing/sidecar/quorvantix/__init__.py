"""Stand-in for the processing engine, used by the shell's tests."""
