import { render } from 'preact';
import { describe, expect, it } from 'vitest';
import { ModelPicker } from '../src/components/ModelPicker';

const models = {
  claude: [
    { id: 'opus', label: 'Opus', efforts: ['low', 'high', 'xhigh'] },
    { id: 'haiku', label: 'Haiku', efforts: ['low', 'high'] },
  ],
  codex: [],
  codex_default: { model: 'gpt-5', effort: 'medium' },
};

function pick(select: HTMLSelectElement, value: string) {
  select.value = value;
  select.dispatchEvent(new Event('change', { bubbles: true }));
}

describe('ModelPicker', () => {
  it('drops an effort the newly chosen model lacks and keeps one it offers', () => {
    const cases = [
      { effort: 'xhigh', to: 'haiku', expected: ['haiku', ''] },
      { effort: 'high', to: 'haiku', expected: ['haiku', 'high'] },
      { effort: 'xhigh', to: '', expected: ['', 'xhigh'] },
    ];
    for (const c of cases) {
      const root = document.createElement('div');
      const changes: string[][] = [];
      render(<ModelPicker provider="claude" model="opus" effort={c.effort} models={models} compact onChange={(m, e) => changes.push([m, e])} />, root);
      pick(root.querySelectorAll('select')[0], c.to);
      expect(changes, JSON.stringify(c)).toEqual([c.expected]);
    }
  });

  it('labels the defaults by provider and shows an unknown model as custom', () => {
    const root = document.createElement('div');
    render(<ModelPicker provider="codex" model="my-model" effort="" models={models} compact={false} onChange={() => {}} />, root);
    const [modelSelect, effortSelect] = root.querySelectorAll('select');
    expect(modelSelect.options[0].textContent).toBe('ค่าเริ่มต้น (gpt-5 · medium)');
    expect(modelSelect.value).not.toBe('my-model');
    expect(root.querySelector('input')?.value).toBe('my-model');
    expect([...effortSelect.options].map((o) => o.textContent)).toEqual([
      'effort: ค่าเริ่มต้น (medium)',
      'effort: low · ประหยัด',
      'effort: medium',
      'effort: high',
      'effort: xhigh · คิดลึก',
      'effort: max · แพงสุด',
    ]);
  });
});
