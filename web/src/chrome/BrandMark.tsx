// The brand's three bars; fixed colours of its own, independent of the theme.
export function BrandMark({ sizePx = 22 }: { sizePx?: number }) {
  return (
    <span className="brand-mark" aria-hidden="true">
      <svg viewBox="0 0 64 64" width={sizePx} height={sizePx}>
        <rect width="64" height="64" fill="#080c16" />
        <path fill="#eff2f5" d="M13.45 10.5 H45.05 A5.5 5.5 0 0 1 45.05 21.5 H13.45 Z" />
        <path fill="#cde736" d="M13.45 26.5 H23.85 A5.5 5.5 0 0 1 23.85 37.5 H13.45 Z" />
        <path fill="#eff2f5" d="M13.45 42.5 H45.05 A5.5 5.5 0 0 1 45.05 53.5 H13.45 Z" />
      </svg>
    </span>
  );
}
