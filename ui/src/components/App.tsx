import type { Store } from '../store';
import { Shell } from '../shell/Shell';
import { BootScreen } from './BootScreen';

export function App({ store }: { store: Store }) {
  return store.booted.value ? <Shell store={store} /> : <BootScreen />;
}
