// An address no opener could show, as a read-only field that selects itself so the user can copy it.
export function AddressToCopy({ address, label, className }: { address: string; label: string; className: string }) {
  return <input className={className} readOnly value={address} aria-label={label} onFocus={(e) => e.currentTarget.select()} />;
}
