import { render } from 'preact';
import { App } from './components/App';
import { createStore } from './store';
import './fonts.css';
import './styles.css';
import { appVersion, confirmDialog, guardClose, requestAttention, setBadge } from './transport/framework';
import { invoke, listen } from './transport/index';
import { texts } from './texts';

const store = createStore({
  invoke,
  listen,
  storage: window.localStorage,
  query: window.location.search,
  badge: setBadge,
  attention: requestAttention,
});
render(<App store={store} />, document.getElementById('root')!);

// A failed first read leaves the boot screen up.
store.actions
  .boot()
  .then(() => {
    // Closing with members at work asks first; a state that cannot be read keeps the window.
    guardClose(async () => {
      const running = await store.actions.runningCount();
      return running === 0 || confirmDialog(texts.closeGuard(running));
    });
  })
  .catch((error) => console.error('get_state failed', error));
window.addEventListener('unload', () => store.actions.stop());
appVersion().then(store.actions.setVersion, () => {});
