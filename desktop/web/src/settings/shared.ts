// Everything the settings page takes from the bridge and the shared widgets,
// in one place.
export {
  useApp,
  KEY_PAGE_LABELS,
  UPDATE_HOST,
  type App,
  type PageModel,
  type Problem,
  type ProviderId,
  type ProviderView,
  type RevealWhat,
  type Settings,
  type UpdateView,
} from '../shell';
export { Icon, Keys, RadioButtons, Spinner, TONE_OPTIONS, type RadioButtonsProps } from '../widgets';
export { errorText, fireAndForget, isProblem, toProblem } from '../lib/problems';
