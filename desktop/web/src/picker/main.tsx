import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { inShell } from '../shell/app';
import { PickerPage } from './PickerPage';

// In a plain browser the page is framed like the window it stands in for.
if (!inShell) document.documentElement.classList.add('is-preview');

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <PickerPage />
  </StrictMode>,
);
