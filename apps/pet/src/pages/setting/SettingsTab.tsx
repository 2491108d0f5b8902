import { Alert, Divider, Input, Progress, Select, Slider, Tag } from 'antd';
import { Languages } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { getLastSyncAt, getUser } from '../../engine/authStore';
import { DispatchType, handleSettingChange } from '../../settings/dispatch';
import { useSettingStore } from '../../settings/settingStore';
import { ACHIEVEMENT_GOALS, loadBondSummary, type BondSummary } from './bondSummary';
import { UnopenedNotice } from './AddressToCopy';
import { errorText } from './errorText';
import { SettingButtonRow, SettingSwitchRow, SwitchRow } from './rows';
import {
  applyAutoStartUp,
  applyGpuAcceleration,
  EMPTY_PROFILE,
  formatSyncTime,
  MAX_REMINDER_MINUTES,
  openConfigFolder,
  profileValue,
  quitApp,
  readGpuOn,
  readProfile,
  signOutAndReload,
  writeProfileKey,
  type Profile,
} from './settingsActions';
import { LiveUpdateRow } from './updateRow';

export const LANGUAGE_OPTIONS: ReadonlyArray<{ label: string; value: string }> = [
  { label: 'English', value: 'en' },
  { label: '简体中文 | Simplified Chinese', value: 'zh' },
  { label: '日本語 | Japanese', value: 'ja' },
];

const SWITCHES: ReadonlyArray<{ title: string; desc: string; key: 'allowAutoStartUp' | 'allowPetInteraction' | 'allowRoaming' | 'followMouse' | 'followMouseGaze' | 'allowReminders' | 'windowPerch'; type: DispatchType }> = [
  { title: 'Auto start-up', desc: 'settings.autostartDesc', key: 'allowAutoStartUp', type: DispatchType.SwitchAutoWindowStartUp },
  { title: 'Mate interactions', desc: 'settings.interactionDesc', key: 'allowPetInteraction', type: DispatchType.SwitchAllowPetInteraction },
  { title: 'settings.roamingTitle', desc: 'settings.roamingDesc', key: 'allowRoaming', type: DispatchType.SwitchAllowRoaming },
  { title: 'settings.followMouseTitle', desc: 'settings.followMouseDesc', key: 'followMouse', type: DispatchType.SwitchFollowMouse },
  { title: 'settings.followMouseGazeTitle', desc: 'settings.followMouseGazeDesc', key: 'followMouseGaze', type: DispatchType.SwitchFollowMouseGaze },
  { title: 'settings.remindersTitle', desc: 'settings.remindersDesc', key: 'allowReminders', type: DispatchType.SwitchAllowReminders },
  { title: 'settings.perchTitle', desc: 'settings.perchDesc', key: 'windowPerch', type: DispatchType.SwitchWindowPerch },
];

const percent = (v: number) => `${Math.round(v * 100)}%`;

function SliderSection({ title, desc, min, max, step, initial, label, onRelease, testId }: {
  title: string; desc: string; min: number; max: number; step: number; initial: number;
  label: (v: number) => string; onRelease: (v: number) => void; testId: string;
}) {
  const [value, setValue] = useState(initial);
  return (
    <div className="cp-slider" data-row={testId}>
      <div className="cp-slider-title">
        {title} <span className="cp-slider-value">{label(value)}</span>
      </div>
      <div className="cp-slider-desc">{desc}</div>
      <Slider min={min} max={max} step={step} value={value} onChange={setValue} onChangeComplete={onRelease} tooltip={{ formatter: (v) => label(v ?? 0) }} />
    </div>
  );
}

// The card's widest form (every chip not yet achieved, with a two-digit share): drawn unseen while the record loads,
// under the card once it has come, so the rows below never move when it arrives.
const PLACEHOLDER_BOND: BondSummary = {
  days: 0,
  interactions: 0,
  level: 1,
  pct: 0,
  achievements: ACHIEVEMENT_GOALS.map(({ id }) => ({ id, achieved: false, progress: 99 })),
};

function BondCard({ bond, placeholder = false }: { bond: BondSummary; placeholder?: boolean }) {
  const { t } = useTranslation();
  return (
    <div className={placeholder ? 'cp-bond is-placeholder' : 'cp-bond'} {...(placeholder ? { 'aria-hidden': true } : { 'data-row': 'bond' })}>
      <div className="cp-bond-head">
        <b>{t('settings.companionTitle')}</b>
        <Tag color="#16171a">{t('settings.companionLevel', { lv: bond.level })}</Tag>
      </div>
      <div className="cp-bond-line">
        {t('settings.companionDays', { n: bond.days })} · {t('settings.companionInteractions', { n: bond.interactions })}
      </div>
      <Progress percent={bond.pct} showInfo={false} size="default" strokeColor="#f4be43" strokeLinecap="round" />
      {bond.achievements.length > 0 && (
        <>
          <div className="cp-bond-achv-title">{t('settings.achievementsTitle')}</div>
          <div className="cp-bond-chips">
            {bond.achievements.map((a) => (
              <span key={a.id} className={a.achieved ? 'cp-chip is-achieved' : 'cp-chip'} title={`${a.progress}%`}>
                {t(`achv.${a.id}`)}
                {a.achieved ? '' : ` ${a.progress}%`}
              </span>
            ))}
          </div>
        </>
      )}
    </div>
  );
}

function Field({ label, children }: { label: ReactNode; children: ReactNode }) {
  return (
    <label className="cp-field">
      <span className="cp-field-label">{label}</span>
      {children}
    </label>
  );
}

export function SettingsTab() {
  const { t, i18n } = useTranslation();
  const store = useSettingStore();
  const [mounted] = useState(() => useSettingStore.getState());
  const [user, setUser] = useState<unknown>(null);
  const [lastSync, setLastSync] = useState<string | null>(null);
  // undefined while the record loads, null when there is none.
  const [bond, setBond] = useState<BondSummary | null | undefined>(undefined);
  const [profile, setProfile] = useState<Profile>({ ...EMPTY_PROFILE });
  const [gpuOn, setGpuOn] = useState(true);
  const [notice, setNotice] = useState('');
  // The configuration folder's path while no file manager could show it.
  const [unopenedFolder, setUnopenedFolder] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    getUser().then((u) => live && setUser(u), () => undefined);
    getLastSyncAt().then((s) => live && setLastSync(s), () => undefined);
    void loadBondSummary().then((b) => live && setBond(b));
    readProfile().then((p) => live && setProfile(p), () => undefined);
    void readGpuOn().then((on) => live && setGpuOn(on));
    return () => {
      live = false;
    };
  }, []);

  // A text field shows what was typed (blanks and all, so "New York" can be typed key by key) while the file gets
  // the stored form; the minutes field shows the number stored.
  function changeProfile<K extends keyof Profile>(key: K, typed: Profile[K] | string | number | null) {
    const value = profileValue(key, typed) as Profile[K];
    const shown = typeof typed === 'string' && typeof value === 'string' ? typed : value;
    setProfile((p) => ({ ...p, [key]: shown }));
    writeProfileKey(key, value);
  }

  async function changeAutoStartUp(on: boolean) {
    const back = await applyAutoStartUp(on);
    setNotice(back.mismatch ? t('settings.autostartFailed') : '');
  }

  async function changeGpu(on: boolean) {
    setGpuOn(on);
    const back = await applyGpuAcceleration(on);
    setGpuOn(back.state);
    setNotice(back.mismatch ? t('settings.gpuAccelFailed') : '');
  }

  async function openConfigFolderClicked() {
    setUnopenedFolder(await openConfigFolder());
  }

  async function signOutClicked() {
    try {
      await signOutAndReload();
    } catch (error) {
      setNotice(errorText(error, t('settings.logoutFailed')));
    }
  }

  const email = user && typeof user === 'object' ? (user as { email?: unknown }).email : undefined;
  const account =
    (typeof email === 'string' && email !== '' ? t('settings.signedInAs', { email }) : t('settings.notSignedIn')) +
    ' · ' +
    (lastSync ? t('settings.lastSync', { time: formatSyncTime(lastSync) }) : t('settings.noSync'));

  return (
    <div className="cp-settings">
      {notice !== '' && <Alert type="error" showIcon title={notice} closable onClose={() => setNotice('')} data-row="notice" />}
      {bond !== null && (
        <div className="cp-bond-slot">
          <BondCard bond={PLACEHOLDER_BOND} placeholder />
          {bond && <BondCard bond={bond} />}
        </div>
      )}
      {SWITCHES.map((row) =>
        row.key === 'allowAutoStartUp' ? (
          <SwitchRow key={row.key} title={t(row.title)} description={t(row.desc)} checked={store.allowAutoStartUp === true} onChange={(on) => void changeAutoStartUp(on)} testId={row.key} />
        ) : (
          <SettingSwitchRow key={row.key} title={t(row.title)} description={t(row.desc)} checked={store[row.key] === true} dispatchType={row.type} testId={row.key} />
        ),
      )}
      <SliderSection testId="petScale" title={t('settings.scaleTitle')} desc={t('settings.scaleDesc')} min={0.2} max={2} step={0.1} initial={Number(mounted.petScale)} label={(v) => String(v)} onRelease={(v) => handleSettingChange(DispatchType.ChangePetScale, v)} />
      <SliderSection testId="voiceVolume" title={t('settings.volumeTitle')} desc={t('settings.volumeDesc')} min={0} max={1} step={0.05} initial={Number(mounted.voiceVolume)} label={percent} onRelease={(v) => handleSettingChange(DispatchType.ChangeVoiceVolume, v)} />
      <SliderSection testId="sfxVolume" title={t('settings.sfxVolumeTitle')} desc={t('settings.sfxVolumeDesc')} min={0} max={1} step={0.05} initial={Number(mounted.sfxVolume)} label={percent} onRelease={(v) => handleSettingChange(DispatchType.ChangeSfxVolume, v)} />
      <SettingButtonRow testId="configPath" title={t('App Config Path')} description={t('settings.configPathDesc')} btnLabel={t('Open')} btnFunction={() => void openConfigFolderClicked()} />
      {unopenedFolder !== null && (
        <UnopenedNotice className="cp-config-unopened" text={t('settings.openFolderFailed')} address={unopenedFolder} onClose={() => setUnopenedFolder(null)} />
      )}
      <LiveUpdateRow title={t('settings.updateTitle')} />
      <SettingButtonRow testId="account" title={t('settings.accountTitle')} description={account} btnLabel={t('settings.logout')} btnFunction={() => void signOutClicked()} />
      <SettingButtonRow testId="exit" title={t('settings.exitTitle')} description={t('settings.exitDesc')} btnLabel={t('settings.exitClient')} btnFunction={() => void quitApp()} />
      <div className="cp-row" data-row="language">
        <div className="cp-row-text">
          <div className="cp-row-title">{t('Language')}</div>
          <div className="cp-row-desc">{t('settings.languageDesc')}</div>
        </div>
        <Select
          className="cp-select"
          prefix={<Languages size={16} />}
          placeholder={t('Pick one')}
          value={i18n.language}
          options={LANGUAGE_OPTIONS.map((o) => ({ label: o.label, value: o.value }))}
          onChange={(v: string) => handleSettingChange(DispatchType.ChangeAppLanguage, v)}
          listHeight={400}
          // The list is as wide as its longest name, whatever the width of the box.
          popupMatchSelectWidth={false}
          menuItemSelectedIcon={<span aria-hidden>✓</span>}
        />
      </div>
      <div className="cp-row" data-row="personality">
        <div className="cp-row-text">
          <div className="cp-row-title">{t('settings.personalityTitle')}</div>
          <div className="cp-row-desc">{t('settings.personalityDesc')}</div>
        </div>
        <Select
          className="cp-select"
          value={String(store.personality)}
          options={[
            { value: 'quiet', label: t('settings.personalityQuiet') },
            { value: 'normal', label: t('settings.personalityNormal') },
            { value: 'lively', label: t('settings.personalityLively') },
          ]}
          onChange={(v: string) => {
            if (v) handleSettingChange(DispatchType.ChangePersonality, v);
          }}
        />
      </div>
      <Divider size="small" />
      <SwitchRow testId="speakLines" title={t('settings.speakLinesTitle')} description={t('settings.speakLinesDesc')} checked={profile.speakLines} onChange={(on) => changeProfile('speakLines', on)} />
      <SwitchRow testId="hourlyChime" title={t('settings.hourlyChimeTitle')} description={t('settings.hourlyChimeDesc')} checked={profile.hourlyChime} onChange={(on) => changeProfile('hourlyChime', on)} />
      <SwitchRow testId="allowTelemetry" title={t('settings.telemetryTitle')} description={t('settings.telemetryDesc')} checked={profile.allowTelemetry} onChange={(on) => changeProfile('allowTelemetry', on)} />
      <SwitchRow testId="gpu" title={t('settings.gpuAccelTitle')} description={t('settings.gpuAccelDesc')} checked={gpuOn} onChange={(on) => void changeGpu(on)} />
      <Divider />
      <div className="cp-profile-head">
        <div className="cp-profile-title">{t('settings.profileTitle')}</div>
        <div className="cp-row-desc">{t('settings.profileDesc')}</div>
      </div>
      <Field label={t('settings.nicknameLabel')}>
        <Input name="nickname" placeholder={t('settings.nicknamePlaceholder')} value={profile.nickname} onChange={(e) => changeProfile('nickname', e.target.value)} />
      </Field>
      <Field label={t('settings.birthdayLabel')}>
        <Input name="birthday" placeholder="MM-DD" value={profile.birthday} onChange={(e) => changeProfile('birthday', e.target.value)} />
      </Field>
      <Field label={t('settings.anniversaryLabel')}>
        <Input name="anniversary" placeholder="MM-DD" value={profile.anniversary} onChange={(e) => changeProfile('anniversary', e.target.value)} />
      </Field>
      <Field label={t('settings.customReminderLabel')}>
        <Input name="customReminderText" placeholder={t('settings.customReminderPlaceholder')} value={profile.customReminderText} onChange={(e) => changeProfile('customReminderText', e.target.value)} />
      </Field>
      <Field label={t('settings.weatherCityLabel')}>
        <Input name="weatherCity" placeholder={t('settings.weatherCityPlaceholder')} value={profile.weatherCity} onChange={(e) => changeProfile('weatherCity', e.target.value)} />
      </Field>
      <Field label={<><span>{t('settings.customReminderMins')}</span> <span className="cp-row-desc">{t('settings.customReminderMinsDesc')}</span></>}>
        <Input
          name="customReminderMins"
          inputMode="numeric"
          aria-valuemin={0}
          aria-valuemax={MAX_REMINDER_MINUTES}
          value={String(profile.customReminderMins)}
          onChange={(e) => changeProfile('customReminderMins', e.target.value)}
        />
      </Field>
    </div>
  );
}
