// Parses a large settings file away from the page: the parsed objects live in this worker's own heap,
// which goes with the worker, and the page receives only the values' compact texts.
import { storeTexts } from './store-texts';

self.onmessage = (event: MessageEvent<ArrayBuffer>) => {
	(self as unknown as Worker).postMessage(storeTexts(new TextDecoder().decode(event.data)));
};
