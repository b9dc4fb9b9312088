import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { catalogOf, inShell } from '../shell/app';
import { PickerPage } from './PickerPage';

// In a plain browser the page is framed like the window it stands in for.
if (!inShell) document.documentElement.classList.add('is-preview');

// Before React starts: the answer takes longer than the page's own set-up.
catalogOf();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <PickerPage />
  </StrictMode>,
);
