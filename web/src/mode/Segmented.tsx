interface Props<T extends string> {
  label: string;
  choices: readonly { value: T; label: string }[];
  chosen: T;
  onChoose: (value: T) => void;
}

// A press on the chosen button sends its command again, as every press does.
export function Segmented<T extends string>({ label, choices, chosen, onChoose }: Props<T>) {
  return (
    <div className="segmented" role="group" aria-label={label}>
      {choices.map((choice) => (
        <button key={choice.value} type="button" className={choice.value === chosen ? "is-chosen" : undefined} onClick={() => onChoose(choice.value)}>
          {choice.label}
        </button>
      ))}
    </div>
  );
}
