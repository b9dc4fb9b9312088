// Placeholder until the bridge lands; replaced by the real page.
export function SettingsPage() {
  return null;
}
