import { Alert } from 'antd';

// An address no opener could show, as a read-only field that selects itself so the user can copy it.
export function AddressToCopy({ address, label, className }: { address: string; label: string; className: string }) {
  return <input className={className} readOnly value={address} aria-label={label} onFocus={(e) => e.currentTarget.select()} />;
}

// What every opener of the settings window shows when nothing could open its address or folder: the reason and
// the address to copy, where the click was.
export function UnopenedNotice({ address, text, className, onClose }: { address: string; text: string; className: string; onClose: () => void }) {
  return (
    <Alert
      className={`cp-unopened ${className}`}
      type="error"
      showIcon
      title={text}
      description={<AddressToCopy className="cp-unopened-address" address={address} label={text} />}
      closable
      onClose={onClose}
    />
  );
}
