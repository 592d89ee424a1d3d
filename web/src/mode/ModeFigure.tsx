const POSITIONS = [42, 124, 196];

// Three clicks on a line, each leaving a still frame or a short clip.
export function ModeFigure({ video }: { video: boolean }) {
  return (
    <figure className="mode-figure" aria-hidden="true">
      <svg viewBox="0 0 256 74" width={256} height={74}>
        <line x1={0} y1={4.5} x2={256} y2={4.5} stroke="var(--line)" strokeWidth={1} />
        {POSITIONS.map((x) => (
          <g key={x}>
            <rect x={x - 4.5} y={0} width={9} height={9} rx={2} fill="var(--sig)" transform={`rotate(45 ${x} 4.5)`} />
            <line x1={x} y1={13} x2={x} y2={26} stroke="var(--line-2)" strokeWidth={1} strokeDasharray="3 3" />
            <rect x={video ? x - 26 : x - 13} y={28} width={video ? 64 : 27} height={32} rx={5} fill="var(--bg-4)" stroke="var(--line-2)" />
            {video && <path d={`M${x - 16} 39 L${x - 7} 44 L${x - 16} 49 Z`} fill="var(--fg-3)" />}
          </g>
        ))}
      </svg>
      <figcaption>
        <span className="mono">클릭 3회</span>
        <span className="mono">{video ? "MP4 3개" : "PNG 3장"}</span>
      </figcaption>
    </figure>
  );
}
