import { render } from 'preact';

import { hostBridge } from './bridge';
import { AppShell } from './components/AppShell';
import { AppStore } from './state/appStore';
import './styles.css';

const store = new AppStore(hostBridge());
render(<AppShell store={store} />, document.getElementById('app')!);
