// Loaded only outside the program: the preview's `app`, over the program's own catalog.
import catalog from '@catalog';
import type { Emoji } from '../shell/types';
import { createPreview } from './preview';

export const mock = createPreview(catalog as Emoji[], {
  search: location.search,
  navigate: (url) => location.assign(url),
});
