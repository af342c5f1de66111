import { describe, expect, it } from 'vitest';
import { Channel } from '../src/transport/channel';
import type { Backend, IncomingMessage, OutgoingMessage } from '../src/transport/messages';

// The native side played by a script: it answers each call through `answer`, which may also
// send events, and can refuse delivery.
function scriptedBackend(answer: (message: OutgoingMessage, send: (m: IncomingMessage) => void) => void): Backend {
  let receive: (message: IncomingMessage) => void = () => {};
  return {
    kind: 'page-host',
    async start(callback) {
      receive = callback;
    },
    async send(message) {
      if ('cmd' in message && message.cmd === 'unreachable') throw new Error('403 wrong token');
      queueMicrotask(() => answer(message, receive));
    },
  };
}

describe('Channel', () => {
  it('matches replies to calls by id and hands events to listeners in the order they came', async () => {
    const channel = new Channel(
      scriptedBackend((message, send) => {
        if (!('cmd' in message)) return send({ id: message.id, ok: false, error: `not allowed: ${message.op}` });
        if (message.cmd === 'get_state') {
          send({ event: 'config', payload: 1 });
          send({ id: 999, ok: true, value: 'meant for an earlier load of the page' });
          send({ event: 'config', payload: 2 });
          send({ id: message.id, ok: true, value: { teams: [] } });
        } else {
          send({ id: message.id, ok: false, error: 'ไม่พบโปรเจกต์' });
        }
      }),
    );
    const seen: unknown[] = [];
    const stop = channel.listen('config', (payload) => seen.push(payload));

    await expect(channel.invoke('get_state')).resolves.toEqual({ teams: [] });
    expect(seen).toEqual([1, 2]);
    await expect(channel.invoke('read_file', { team: 'x' })).rejects.toThrow('ไม่พบโปรเจกต์');
    await expect(channel.operation('window.set_size')).rejects.toThrow('not allowed: window.set_size');
    await expect(channel.invoke('unreachable')).rejects.toThrow('403 wrong token');

    stop();
    await channel.invoke('get_state');
    expect(seen).toEqual([1, 2]);
  });

  it('leaves no failure unhandled when the reply comes down the stream before the call is acknowledged', async () => {
    // The page host's stream can deliver a failure while the POST that carried the call is still
    // waiting for its 202.
    let receive: (message: IncomingMessage) => void = () => {};
    const backend: Backend = {
      kind: 'page-host',
      async start(callback) {
        receive = callback;
      },
      async send(message) {
        receive({ id: message.id, ok: false, error: 'ยังไม่รองรับคำสั่งนี้ในรุ่นนี้' });
        await new Promise((acknowledged) => setTimeout(acknowledged, 20));
      },
    };
    const unhandled: unknown[] = [];
    const note = (reason: unknown) => unhandled.push(reason);
    process.on('unhandledRejection', note);
    try {
      const channel = new Channel(backend);
      await expect(channel.invoke('db_test')).rejects.toThrow('ยังไม่รองรับคำสั่งนี้ในรุ่นนี้');
      await new Promise((settled) => setTimeout(settled, 0));
      expect(unhandled).toEqual([]);
    } finally {
      process.off('unhandledRejection', note);
    }
  });
});
