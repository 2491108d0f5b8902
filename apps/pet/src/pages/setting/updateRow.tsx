import type { UpdateRowModel } from './updateModel';
import { SettingButtonRow } from './rows';

// Row 13: the client update, driven by whatever model the updater provides.
export function UpdateRow({ title, model }: { title: string; model: UpdateRowModel }) {
  return (
    <SettingButtonRow
      title={title}
      description={model.statusText}
      btnLabel={model.buttonText}
      btnFunction={() => {
        if (!model.disabled) model.onClick();
      }}
      testId="update"
    />
  );
}
