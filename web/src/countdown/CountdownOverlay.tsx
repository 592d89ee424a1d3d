import { useEffect, useState } from "react";

const TICK_MS = 1000;

// Counts on its own clock; the main window closes this window when its own
// wait ends, so the count never needs to finish anything.
export function CountdownOverlay({ seconds }: { seconds: number }) {
  const [remaining, setRemaining] = useState(seconds);
  useEffect(() => {
    if (remaining <= 0) return;
    const timer = setTimeout(() => setRemaining(remaining - 1), TICK_MS);
    return () => clearTimeout(timer);
  }, [remaining]);
  return (
    <div className="countdown">
      <div className="countdown-dial">
        {/* A new element per number, so that its entrance plays every second. */}
        <strong key={remaining}>{Math.max(remaining, 0)}</strong>
      </div>
      <p>초 뒤에 녹화가 시작됩니다</p>
    </div>
  );
}
