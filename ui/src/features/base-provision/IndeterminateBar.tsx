/** A track whose bar pulses in place; used where the amount of work is not known. */
export function IndeterminateBar({ label }: { label: string }) {
  return (
    <div
      role="progressbar"
      aria-label={label}
      style={{
        width: '100%',
        height: 4,
        borderRadius: 'var(--radius-full)',
        background: 'var(--color-accent-muted)',
        overflow: 'hidden',
      }}
    >
      <div
        className="qv-animate-pulse"
        style={{ width: '40%', height: '100%', borderRadius: 'var(--radius-full)', background: 'var(--color-accent)' }}
      />
    </div>
  );
}
