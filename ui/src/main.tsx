import { render } from 'preact';

import { hostBridge } from './bridge';
import { AppShell } from './components/AppShell';
import { AppStore } from './state/appStore';
import { followLook } from './state/followLook';
import './styles.css';

const store = new AppStore(hostBridge());
followLook(store, document.documentElement, (query) => window.matchMedia(query));
render(<AppShell store={store} />, document.getElementById('app')!);
