// The media relay of the calls: one werift peer connection per participant's media session, every
// RTP packet a publisher sends forwarded to each subscriber of that track.
//
// push: the client offers send-only transceivers, the relay answers and keeps the tracks by name.
// pull: the relay adds a send-only transceiver per wanted track to the subscriber's connection, offers,
//       and the client answers (renegotiate). close: the client sets a transceiver inactive.
// Only loopback: no STUN server, candidates of 127.0.0.1 only, on both sides of every description.
import { randomUUID } from 'node:crypto';
import {
  MediaStreamTrack,
  RTCPeerConnection,
  RTCRtpCodecParameters,
  RtcpPayloadSpecificFeedback,
  PictureLossIndication,
  UdpTransport,
} from 'werift';

/**
 * Every media socket of the relay gets a 4 MiB receive and send buffer (as far as the system allows).
 * With the default 208 KiB, a relay whose event loop is held up for a moment on a busy machine had the
 * kernel drop what came meanwhile: a receiver saw 212 of 362 video packets lost, a key frame never
 * arrived whole, and pictures stayed frozen while packets kept coming.
 */
export const SOCKET_BUFFER = 4 * 1024 * 1024;
export { UdpTransport };
const init = UdpTransport.prototype.init;
if (!init.widened) {
  UdpTransport.prototype.init = async function (...args) {
    await init.apply(this, args);
    for (const set of ['setRecvBufferSize', 'setSendBufferSize'])
      try {
        this.socket[set](SOCKET_BUFFER);
      } catch {
        /* the system's limit stays */
      }
  };
  UdpTransport.prototype.init.widened = true;
}

/**
 * The shortest time between two requests for a key frame the relay sends one publisher's picture.
 * Every subscriber that lost a packet asks, and so does every pull while it settles; forwarded one for
 * one, three people waiting for a shared screen on a busy machine asked its sender for 205 key frames
 * in a minute. A key frame costs several times an ordinary one to encode and to send, so the sender
 * fell further behind, the next key frame again came incomplete, and nobody saw the screen. Asks
 * within the gap are answered by one at its end.
 */
export const KEYFRAME_GAP_MS = 1000;

const codecs = () => ({
  audio: [new RTCRtpCodecParameters({ mimeType: 'audio/opus', clockRate: 48000, channels: 2 })],
  video: [
    new RTCRtpCodecParameters({
      mimeType: 'video/VP8',
      clockRate: 90000,
      rtcpFeedback: [{ type: 'nack' }, { type: 'nack', parameter: 'pli' }, { type: 'ccm', parameter: 'fir' }],
    }),
  ],
});

/** A description with every candidate line that is not 127.0.0.1 removed. */
export function loopbackOnly(sdp) {
  return sdp
    .split(/\r\n/)
    .filter((line) => !line.startsWith('a=candidate:') || / 127\.0\.0\.1 /.test(line))
    .join('\r\n');
}

/**
 * A media section that is only paused (inactive) keeps its port. werift writes port 0 for every inactive
 * section, which the browser reads as rejected: it stops that transceiver for good, and its next
 * publish takes a new media line in the rejected one's place, an order werift's later offers do not
 * follow.
 */
export function pausedNotRejected(sdp) {
  const sections = sdp.split(/\r\n(?=m=)/);
  return sections
    .map((s, i) => (i > 0 && /\r\na=inactive(\r\n|$)/.test(s) ? s.replace(/^m=(audio|video) 0 /, 'm=$1 9 ') : s))
    .join('\r\n');
}

const description = (d) => ({ type: d.type, sdp: pausedNotRejected(loopbackOnly(d.sdp)) });
const mediaKind = (kind) => (kind === 'audio' || kind === 'screen-audio' ? 'audio' : 'video');

export class Relay {
  constructor() {
    this.sessions = new Map(); // sessionId → Session
    /** names of published tracks whose packets the relay receives and forwards to nobody (a test control) */
    this.held = new Set();
  }

  async session() {
    const s = new Session(this);
    this.sessions.set(s.id, s);
    return s;
  }

  get(id) {
    return this.sessions.get(id) ?? null;
  }

  close(id) {
    const s = this.sessions.get(id);
    if (!s) return;
    this.sessions.delete(id);
    s.close();
  }

  closeAll() {
    for (const id of [...this.sessions.keys()]) this.close(id);
    this.held.clear();
  }

  /** Figures for the tests: packets forwarded per session and track. */
  stats() {
    const out = {};
    for (const [id, s] of this.sessions)
      out[id] = {
        published: [...s.published.values()].map((p) => ({ trackName: p.trackName, kind: p.kind, packets: p.packets, keyframeAsks: p.keyframeAsks, held: this.held.has(p.trackName) })),
        pulled: [...s.pulled.values()].map((p) => ({
          trackName: p.source?.trackName ?? null,
          mid: p.transceiver.mid,
          packets: p.packets,
          // what left for the subscriber: a sender sends nothing until the subscriber's answer to its
          // line is set
          sent: p.transceiver.sender.packetCount ?? 0,
          pictureLosses: p.pictureLosses,
        })),
        signalingState: s.pc.signalingState,
        state: s.pc.connectionState,
      };
    return out;
  }
}

class Session {
  constructor(relay) {
    this.relay = relay;
    this.id = randomUUID();
    this.published = new Map(); // trackName → {trackName, kind, mid, ssrc, receiver, subscribers:Set<Pulled>, packets}
    this.byMid = new Map(); // mid → trackName declared by the push
    this.pulled = new Map(); // mid → Pulled {source, track, transceiver, packets}
    this.remote = new Map(); // mid → {track, transceiver} received on this connection
    this.chain = Promise.resolve();
    this.pc = new RTCPeerConnection({
      iceServers: [],
      // An ICE-lite agent, as media servers are: the browser checks and nominates, the relay only
      // answers. As a full agent werift also asks for the browser's consent every five seconds and stops
      // sending 30 seconds after the last answer it read in time; on a busy machine its event loop reads
      // those answers late, and it fell silent towards browsers whose line still showed as connected.
      // Lite also gathers no server-reflexive candidate: no lookup of a public STUN server.
      iceLite: true,
      iceAdditionalHostAddresses: ['127.0.0.1'],
      iceInterfaceAddresses: { udp4: '127.0.0.1' },
      iceUseIpv6: false,
      codecs: codecs(),
      headerExtensions: { audio: [], video: [] },
      bundlePolicy: 'max-bundle',
    });
    this.pc.ontrack = ({ track, transceiver }) => this.received(track, transceiver);
    // A subscriber's "picture lost" names in its media SSRC the relay's sender of that track. werift
    // hands such a packet to whatever its sender SSRC names first, and a browser sends its feedback
    // from the SSRC of its own microphone, which the relay receives: the sender never heard of it, and
    // a picture that lost one packet stayed frozen. The relay reads every feedback packet itself.
    this.bySenderSsrc = new Map(); // the relay's sender SSRC of a pulled track → Pulled
    const route = this.pc.router.routeRtcp;
    this.pc.router.routeRtcp = (packet) => {
      if (packet.type === RtcpPayloadSpecificFeedback.type && packet.feedback?.count === PictureLossIndication.count) {
        const pulled = this.bySenderSsrc.get(packet.feedback.mediaSsrc);
        if (pulled) {
          pulled.pictureLosses++;
          pulled.source?.askKeyframe();
        }
      }
      route(packet);
    };
    /** called once when the media connection fails for good: the participant must connect anew */
    this.onfailed = null;
    this.pc.connectionStateChange.subscribe((state) => {
      if (state === 'connected') for (const p of this.pulled.values()) p.source?.askKeyframe();
      if (state === 'failed' && !this.closed) this.onfailed?.();
    });
  }

  // One negotiation at a time per connection.
  serial(task) {
    const next = this.chain.then(task, task);
    this.chain = next.catch(() => {});
    return next;
  }

  received(track, transceiver) {
    const mid = transceiver.mid;
    this.remote.set(mid, { track, transceiver });
    const trackName = this.byMid.get(mid);
    if (!trackName) return;
    const pub = this.published.get(trackName);
    if (!pub) return;
    pub.receiver = transceiver.receiver;
    pub.track = track;
    pub.unsubscribe?.();
    const sub = track.onReceiveRtp.subscribe((rtp) => {
      if (!this.published.has(trackName)) return;
      pub.packets++;
      pub.ssrc = rtp.header.ssrc;
      if (!pub.subscribers.size || this.relay.held.has(trackName)) return;
      // every sender rewrites the header of the packet it gets: each one reads its own packet out of
      // the same bytes
      const bytes = rtp.serialize();
      for (const p of pub.subscribers) {
        p.packets++;
        p.track.writeRtp(bytes);
      }
    });
    pub.unsubscribe = () => sub.unSubscribe?.();
    pub.askKeyframe();
  }

  push({ offer, tracks }) {
    return this.serial(async () => {
      for (const t of tracks ?? []) {
        if (!t || typeof t.trackName !== 'string' || typeof t.mid !== 'string') throw new Error('bad track');
        this.byMid.set(t.mid, t.trackName);
        const pub = {
          trackName: t.trackName,
          kind: t.kind,
          mid: t.mid,
          subscribers: new Set(),
          packets: 0,
          keyframeAsks: 0,
          lastAsk: -Infinity,
          askLater: null,
          askKeyframe: () => {
            if (mediaKind(pub.kind) !== 'video' || !pub.receiver || pub.ssrc === undefined || pub.askLater) return;
            const wait = pub.lastAsk + KEYFRAME_GAP_MS - Date.now();
            if (wait > 0) {
              // asked again within the gap: one ask at its end serves everyone who asked meanwhile
              pub.askLater = setTimeout(() => {
                pub.askLater = null;
                if (this.published.get(pub.trackName) === pub) pub.askKeyframe();
              }, wait);
              pub.askLater.unref?.();
              return;
            }
            pub.lastAsk = Date.now();
            pub.keyframeAsks++;
            pub.receiver.sendRtcpPLI(pub.ssrc).catch(() => {});
          },
        };
        this.published.set(t.trackName, pub);
      }
      await this.pc.setRemoteDescription(description(offer));
      await this.pc.setLocalDescription(await this.pc.createAnswer());
      // a transceiver used again (camera off, then on) brings no new remote track: bind the old one
      for (const t of tracks ?? []) {
        const r = this.remote.get(t.mid);
        if (r && !this.published.get(t.trackName)?.track) this.received(r.track, r.transceiver);
      }
      return { answer: description(this.pc.localDescription) };
    });
  }

  unpublish({ mids, offer }) {
    return this.serial(async () => {
      for (const mid of mids ?? []) {
        const name = this.byMid.get(mid);
        const pub = name ? this.published.get(name) : null;
        if (!pub) continue;
        this.published.delete(name);
        this.byMid.delete(mid);
        pub.unsubscribe?.();
        clearTimeout(pub.askLater);
        for (const p of pub.subscribers) p.source = null;
        pub.subscribers.clear();
      }
      if (!offer) return {};
      await this.pc.setRemoteDescription(description(offer));
      await this.pc.setLocalDescription(await this.pc.createAnswer());
      return { answer: description(this.pc.localDescription) };
    });
  }

  pull({ tracks }) {
    return this.serial(async () => {
      // werift gives a new transceiver the media section of any inactive one, whatever its kind and
      // side: a publisher's paused camera would come back as a pulled microphone. Every section keeps
      // its one use.
      for (const t of this.pc.getTransceivers()) t.usedForSender = true;
      const out = [];
      let added = 0;
      for (const want of tracks ?? []) {
        const from = this.relay.get(want?.sessionId);
        const pub = from?.published.get(want?.trackName);
        if (!pub) {
          out.push({ sessionId: want?.sessionId, trackName: want?.trackName, errorCode: 'not_found' });
          continue;
        }
        const track = new MediaStreamTrack({ kind: mediaKind(pub.kind) });
        const transceiver = this.pc.addTransceiver(track, { direction: 'sendonly' });
        const pulled = { source: pub, track, transceiver, packets: 0, pictureLosses: 0 };
        pub.subscribers.add(pulled);
        this.bySenderSsrc.set(transceiver.sender.ssrc, pulled);
        // a subscriber decodes nothing until a keyframe: ask a few times while its side settles
        for (const ms of [300, 800, 1600, 3000]) setTimeout(() => pulled.source?.askKeyframe(), ms).unref?.();
        out.push({ pending: pulled, sessionId: want.sessionId, trackName: want.trackName });
        added++;
      }
      if (added === 0) return { tracks: out, renegotiate: false };
      await this.pc.setLocalDescription(await this.pc.createOffer());
      for (const o of out) {
        if (!o.pending) continue;
        o.mid = o.pending.transceiver.mid;
        this.pulled.set(o.mid, o.pending);
        delete o.pending;
      }
      return { tracks: out, renegotiate: true, offer: description(this.pc.localDescription) };
    });
  }

  renegotiate({ answer }) {
    return this.serial(async () => {
      await this.pc.setRemoteDescription(description(answer));
      if (this.pc.connectionState === 'connected') for (const p of this.pulled.values()) p.source?.askKeyframe();
      return {};
    });
  }

  close() {
    this.closed = true;
    for (const pub of this.published.values()) {
      pub.unsubscribe?.();
      clearTimeout(pub.askLater);
      for (const p of pub.subscribers) p.source = null;
    }
    for (const p of this.pulled.values()) p.source?.subscribers.delete(p);
    this.published.clear();
    this.pulled.clear();
    this.pc.close().catch(() => {});
  }
}
