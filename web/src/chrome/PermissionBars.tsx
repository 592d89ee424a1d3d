// Three bars, the first `filled` of them marked: how many permissions are ready.
export function PermissionBars({ className, filled }: { className: string; filled: number }) {
  return (
    <span className={className} aria-hidden="true">
      {[0, 1, 2].map((index) => (
        <i key={index} className={index < filled ? "is-filled" : undefined} />
      ))}
    </span>
  );
}
