import { Progress } from 'antd';
import { memo } from 'react';
import { useTranslation } from 'react-i18next';
import { useUpdateModel, type UpdateRowModel } from './updateModel';
import { SettingButtonRow } from './rows';

// Row 13: the client update, driven by whatever model the updater provides; a bar shows the download's percent.
export function UpdateRow({ title, model }: { title: string; model: UpdateRowModel }) {
  return (
    <SettingButtonRow
      title={title}
      description={
        <>
          <span data-update-status={model.state.status}>{model.statusText}</span>
          {model.percent !== null && (
            <div data-update-percent={model.percent}>
              <Progress percent={model.percent} size="small" strokeColor="#f4be43" />
            </div>
          )}
        </>
      }
      btnLabel={model.buttonText}
      btnFunction={() => {
        if (!model.disabled) model.onClick();
      }}
      testId="update"
    />
  );
}

// The row with the page-wide update state: a progress event renders this row alone, never the whole tab.
export const LiveUpdateRow = memo(function LiveUpdateRow({ title }: { title: string }) {
  const { t } = useTranslation();
  return <UpdateRow title={title} model={useUpdateModel(t)} />;
});
