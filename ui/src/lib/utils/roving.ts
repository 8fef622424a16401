// One Tab stop for a composite widget (a tab list, a grid of days, a list of options), its items walked
// with the arrow keys, Home and End, as the ARIA authoring practices have it. The item that takes the
// Tab stop is the one focused last inside the widget, else the current one (`aria-selected="true"`,
// `aria-checked="true"`, `aria-current`, or `data-roving-current`), else the first. Items are found by `selector` each time,
// so items that come and go need nothing more.

export type RovingOptions = {
	/** The items, inside the widget. */
	selector: string;
	/**
	 * Left and Right (horizontal), Up and Down (vertical), either pair for one line of items (both, as a radio
	 * group has it), or all four over rows of `columns` items (grid).
	 */
	orientation?: 'horizontal' | 'vertical' | 'both' | 'grid';
	columns?: number;
	/** Wraps from the last item to the first and back (lists); a grid stops at its edges. */
	wrap?: boolean;
	/** Activates (clicks) the item that the arrows reach: for choices that are cheap to show, and radio groups. */
	activate?: boolean;
};

const CURRENT = '[aria-selected="true"], [aria-checked="true"], [aria-current]:not([aria-current="false"]), [data-roving-current]';

/** The index an arrow key leads to from `at` among `count` items, or null when the key is not the widget's. */
export function rovingTarget(key: string, at: number, count: number, o: Omit<RovingOptions, 'selector'>): number | null {
	if (count === 0) return null;
	const orientation = o.orientation ?? 'horizontal';
	const step = orientation === 'grid' ? (o.columns ?? 1) : 1;
	const next = orientation === 'vertical' ? ['ArrowDown'] : orientation === 'both' ? ['ArrowRight', 'ArrowDown'] : ['ArrowRight'];
	const prev = orientation === 'vertical' ? ['ArrowUp'] : orientation === 'both' ? ['ArrowLeft', 'ArrowUp'] : ['ArrowLeft'];
	let to: number;
	if (key === 'Home') to = orientation === 'grid' ? at - (at % step) : 0;
	else if (key === 'End') to = orientation === 'grid' ? Math.min(count - 1, at - (at % step) + step - 1) : count - 1;
	else if (next.includes(key)) to = at + 1;
	else if (prev.includes(key)) to = at - 1;
	else if (orientation === 'grid' && key === 'ArrowDown') to = at + step;
	else if (orientation === 'grid' && key === 'ArrowUp') to = at - step;
	else return null;
	if (o.wrap && orientation !== 'grid') return (to + count) % count;
	return Math.max(0, Math.min(count - 1, to));
}

export function roving(node: HTMLElement, options: RovingOptions) {
	let o = options;
	let last: HTMLElement | null = null;
	const items = () => [...node.querySelectorAll<HTMLElement>(o.selector)];

	function stop(list: HTMLElement[]) {
		if (last && list.includes(last)) return last;
		return list.find((el) => el.matches(CURRENT)) ?? list[0];
	}
	function mark() {
		const list = items();
		const holder = stop(list);
		for (const el of list) {
			const want = el === holder ? '0' : '-1';
			if (el.getAttribute('tabindex') !== want) el.setAttribute('tabindex', want);
		}
	}
	function onkeydown(e: KeyboardEvent) {
		if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
		const list = items();
		const at = list.indexOf(e.target as HTMLElement);
		if (at < 0) return;
		const to = rovingTarget(e.key, at, list.length, o);
		if (to === null) return;
		e.preventDefault();
		last = list[to];
		mark();
		last.focus();
		if (o.activate && to !== at) last.click();
	}
	function onfocusin(e: FocusEvent) {
		const el = e.target as HTMLElement;
		if (items().includes(el)) {
			last = el;
			mark();
		}
	}
	function onfocusout(e: FocusEvent) {
		// Leaving the widget: the next visit starts again at its current item.
		if (!node.contains(e.relatedTarget as Node | null)) {
			last = null;
			mark();
		}
	}
	const observer = new MutationObserver(mark);
	observer.observe(node, { subtree: true, childList: true, attributes: true, attributeFilter: ['aria-selected', 'aria-checked', 'aria-current', 'data-roving-current'] });
	node.addEventListener('keydown', onkeydown);
	node.addEventListener('focusin', onfocusin);
	node.addEventListener('focusout', onfocusout);
	mark();
	return {
		update(next: RovingOptions) {
			o = next;
			mark();
		},
		destroy() {
			observer.disconnect();
			node.removeEventListener('keydown', onkeydown);
			node.removeEventListener('focusin', onfocusin);
			node.removeEventListener('focusout', onfocusout);
		}
	};
}
