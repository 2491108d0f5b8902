import { Button, Divider, Switch } from 'antd';
import type { ReactNode } from 'react';
import { handleSettingChange, type DispatchType } from '../../settings/dispatch';

function RowText({ title, description }: { title: ReactNode; description: ReactNode }) {
  return (
    <div className="cp-row-text">
      <div className="cp-row-title">{title}</div>
      <div className="cp-row-desc">{description}</div>
    </div>
  );
}

export interface SwitchRowProps {
  title: ReactNode;
  description: ReactNode;
  checked?: boolean;
  onChange: (checked: boolean) => void;
  testId?: string;
}

// A titled row with a large switch on the right and a small divider after it.
export function SwitchRow({ title, description, checked = false, onChange, testId }: SwitchRowProps) {
  return (
    <>
      <div className="cp-row" data-row={testId}>
        <RowText title={title} description={description} />
        <Switch checked={checked} onChange={onChange} />
      </div>
      <Divider size="small" />
    </>
  );
}

export function SettingSwitchRow({
  title,
  description,
  checked = false,
  dispatchType,
  testId,
}: {
  title: ReactNode;
  description: ReactNode;
  checked?: boolean;
  dispatchType: DispatchType;
  testId?: string;
}) {
  return (
    <SwitchRow
      title={title}
      description={description}
      checked={checked}
      onChange={(value) => handleSettingChange(dispatchType, value)}
      testId={testId}
    />
  );
}

export function SettingButtonRow({
  title,
  description,
  btnLabel,
  btnFunction,
  testId,
}: {
  title: ReactNode;
  description: ReactNode;
  btnLabel: ReactNode;
  btnFunction: () => void;
  testId?: string;
}) {
  return (
    <>
      <div className="cp-row" data-row={testId}>
        <RowText title={title} description={description} />
        <Button variant="outlined" onClick={btnFunction}>
          {btnLabel}
        </Button>
      </div>
      <Divider size="small" />
    </>
  );
}
