// Waits on the page's state get bounds that hold on a busy two-core machine, where the first render of the settings
// page's UI kit alone can take seconds; a wait still ends as soon as its state is there.
import { configure } from '@testing-library/react';

configure({ asyncUtilTimeout: 30_000 });
