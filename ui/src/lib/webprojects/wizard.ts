import type { Answer, Question } from './files';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function wizardQuestions(t: any): Question[] {
	return [
		{ id: 'name', kind: 'text', required: true, question: t.wizard.name, placeholder: t.wizard.namePh },
		{ id: 'goal', kind: 'textarea', required: true, question: t.wizard.goal, placeholder: t.wizard.goalPh },
	];
}

export function answersComplete(questions: Question[], answers: Record<string, Answer | undefined>): boolean {
	return questions.every((q) => {
		if (!q.required) return true;
		const a = answers[q.id];
		if (Array.isArray(a)) return a.length > 0;
		if (typeof a === 'boolean') return true;
		return typeof a === 'string' && a.trim() !== '';
	});
}
