// A small media server for the tests of the client's media room. It speaks the media server's
// signal protocol through @livekit/protocol (the server's own message codec) over ws, and carries
// media with werift's WebRTC peer: it answers the client's publisher offers, counts the RTP it
// receives per track, and publishes remote participants back to the client (their tracks carry the
// client's own media, echoed, so no encoder is needed here). Loopback only.
//
// Started as `node livekit_test_server.mjs [--ping-interval S] [--ping-timeout S]`; prints one JSON
// line per event on stdout, the first {"event":"listening","port":N}, and takes one JSON command per
// line on stdin:
//   {"do":"refuse","times":N}           the next N joins get HTTP 401
//   {"do":"drop"}                       closes every signalling socket without a leave
//   {"do":"silence"}                    stops answering pings (the connection stays open)
//   {"do":"leave"}                      sends the server's leave to every client
//   {"do":"refresh","token":"T"}        sends a refreshed token
//   {"do":"remote","identity":"u-2","name":"Sam","audio":true,"video":true}
//                                       a remote participant joins, publishing echoed tracks
//   {"do":"remoteMute","identity":"u-2","kind":"video","muted":true}
//   {"do":"remoteLeave","identity":"u-2"}
//   {"do":"speakers","identities":["u-2"]}   who speaks now (everyone else stops)
//   {"do":"stats"}                      prints {"event":"stats","rtp":{"audio":N,"video":N},"tracks":[…]}
import { createServer } from 'node:http';
import { createInterface } from 'node:readline';
import { WebSocketServer } from 'ws';
import {
  JoinResponse, LeaveRequest, LeaveRequest_Action, ParticipantInfo, ParticipantInfo_State, ParticipantUpdate,
  Pong, Room, SessionDescription, SignalRequest, SignalResponse, SignalTarget, SpeakerInfo, SpeakersChanged,
  TrackInfo, TrackPublishedResponse, TrackSource, TrackType, TrickleRequest, DisconnectReason,
} from '@livekit/protocol';
import { Connection, RTCPeerConnection, MediaStreamTrack, RTCRtpCodecParameters } from 'werift';

// werift's ICE agent falls back to a public STUN server when given none, and would wait for it:
// this server gathers host candidates only, so nothing is ever sent off the machine.
const gatherHostCandidates = Connection.prototype.getCandidatePromises;
Connection.prototype.getCandidatePromises = function (...args) {
  this.stunServer = undefined;
  return gatherHostCandidates.apply(this, args);
};

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? Number(args[at + 1]) : fallback;
};
const pingInterval = option('--ping-interval', 0);
const pingTimeout = option('--ping-timeout', 0);

// With LIVEKIT_TEST_SERVER_LOG set, every event is also written to stderr (the test's log).
const say = (event) => {
  process.stdout.write(JSON.stringify(event) + '\n');
  if (process.env.LIVEKIT_TEST_SERVER_LOG) process.stderr.write(`server: ${JSON.stringify(event)}\n`);
};

const peerConfig = () => ({
  // No STUN server (see above); loopback is offered as a host address.
  iceServers: [],
  iceUseIpv6: false,
  iceAdditionalHostAddresses: ['127.0.0.1'],
  bundlePolicy: 'max-bundle',
  codecs: {
    audio: [new RTCRtpCodecParameters({ mimeType: 'audio/opus', clockRate: 48000, channels: 2 })],
    video: [new RTCRtpCodecParameters({ mimeType: 'video/VP8', clockRate: 90000,
      rtcpFeedback: [{ type: 'nack' }, { type: 'nack', parameter: 'pli' }] })],
  },
});

let refusals = 0;
let silent = false;
let nextId = 1;
const sessions = new Set();
const remotes = new Map(); // identity -> {info, tracks: {audio, video}}
const rtp = { audio: 0, video: 0 };
const published = []; // {sid, cid, kind, source, name, muted}
// The client's incoming media by kind, echoed into the remote participants' tracks.
const echo = { audio: new Set(), video: new Set() };

const send = (socket, kase, value) => {
  if (socket.readyState !== socket.OPEN) return;
  socket.send(new SignalResponse({ message: { case: kase, value } }).toBinary());
};

const identityOf = (token) => {
  const parts = token.split('.');
  if (parts.length !== 3) return null;
  try {
    const claims = JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
    return typeof claims.sub === 'string' && claims.sub ? { identity: claims.sub, name: claims.name ?? '' } : null;
  } catch {
    return null;
  }
};

const candidateJson = (candidate) =>
  JSON.stringify({ candidate: candidate.candidate, sdpMid: candidate.sdpMid ?? '0', sdpMLineIndex: candidate.sdpMLineIndex ?? 0 });

class Session {
  constructor(socket, who) {
    this.socket = socket;
    this.info = new ParticipantInfo({ sid: `PA_${nextId++}`, identity: who.identity, name: who.name,
      state: ParticipantInfo_State.JOINED });
    this.publisher = null;
    this.subscriber = null;
    this.negotiating = false;
    this.pendingNegotiation = false;
    this.subscribed = new Map(); // track sid -> werift track
  }

  joinReply() {
    return new JoinResponse({
      room: new Room({ sid: 'RM_test', name: 'test' }),
      participant: this.info,
      otherParticipants: [...remotes.values()].map((remote) => remote.info),
      serverVersion: '1.0.0-test',
      subscriberPrimary: true,
      pingInterval, pingTimeout,
    });
  }

  peer(target) {
    const pc = new RTCPeerConnection(peerConfig());
    pc.connectionStateChange.subscribe((state) => say({ event: 'connection', target: SignalTarget[target], state }));
    pc.onIceCandidate.subscribe((candidate) => {
      if (!candidate) return;
      send(this.socket, 'trickle', new TrickleRequest({ candidateInit: candidateJson(candidate), target }));
    });
    return pc;
  }

  async onOffer(offer) {
    if (!this.publisher) {
      this.publisher = this.peer(SignalTarget.PUBLISHER);
      this.publisher.onTrack.subscribe((track) => {
        const kind = track.kind;
        echo[kind].add(track);
        track.onReceiveRtp.subscribe((packet) => {
          rtp[kind] += 1;
          for (const remote of remotes.values()) remote.tracks[kind]?.forEach((out) => out.writeRtp(packet.clone()));
        });
        // Ask for key frames now and then, so a decoder that joins late gets a picture soon.
        if (kind === 'video') {
          const timer = setInterval(() => {
            const transceiver = this.publisher?.getTransceivers().find((t) => t.receiver.tracks.includes(track));
            if (!transceiver || !track.ssrc) return;
            transceiver.receiver.sendRtcpPLI(track.ssrc).catch(() => {});
          }, 1000);
          track.on?.('ended', () => clearInterval(timer));
          this.timers = [...(this.timers ?? []), timer];
        }
        say({ event: 'track', kind });
      });
    }
    await this.publisher.setRemoteDescription({ type: 'offer', sdp: offer.sdp });
    await this.publisher.setLocalDescription(await this.publisher.createAnswer());
    const answer = this.publisher.localDescription;
    send(this.socket, 'answer', new SessionDescription({ type: 'answer', sdp: answer.sdp, id: offer.id }));
    say({ event: 'offer' });
  }

  // Offers the client every remote track it does not have yet (the server offers, the client answers).
  async negotiate() {
    if (this.negotiating) {
      this.pendingNegotiation = true;
      return;
    }
    this.negotiating = true;
    try {
      if (!this.subscriber) this.subscriber = this.peer(SignalTarget.SUBSCRIBER);
      for (const remote of remotes.values()) {
        for (const info of remote.info.tracks) {
          if (this.subscribed.has(info.sid)) continue;
          const kind = info.type === TrackType.VIDEO ? 'video' : 'audio';
          const track = new MediaStreamTrack({ kind });
          const transceiver = this.subscriber.addTransceiver(track, { direction: 'sendonly' });
          transceiver.sender.streamId = `${remote.info.sid}|${info.sid}`;
          transceiver.sender.trackId = info.sid;
          this.subscribed.set(info.sid, track);
          remote.tracks[kind].add(track);
        }
      }
      await this.subscriber.setLocalDescription(await this.subscriber.createOffer());
      const offer = this.subscriber.localDescription;
      this.answered = new Promise((resolve) => { this.onAnswer = resolve; });
      send(this.socket, 'offer', new SessionDescription({ type: 'offer', sdp: offer.sdp, id: nextId++ }));
      await Promise.race([this.answered, new Promise((resolve) => setTimeout(resolve, 5000))]);
    } finally {
      this.negotiating = false;
    }
    if (this.pendingNegotiation) {
      this.pendingNegotiation = false;
      await this.negotiate();
    }
  }

  async onMessage(request) {
    const { case: kase, value } = request.message;
    switch (kase) {
      case 'offer': await this.onOffer(value); break;
      case 'answer':
        await this.subscriber?.setRemoteDescription({ type: 'answer', sdp: value.sdp });
        say({ event: 'answer' });
        this.onAnswer?.();
        break;
      case 'trickle': {
        const pc = value.target === SignalTarget.SUBSCRIBER ? this.subscriber : this.publisher;
        const candidate = JSON.parse(value.candidateInit);
        if (pc && candidate.candidate) await pc.addIceCandidate(candidate).catch(() => {});
        break;
      }
      case 'addTrack': {
        const track = new TrackInfo({ sid: `TR_${nextId++}`, type: value.type, name: value.name, muted: value.muted,
          width: value.width, height: value.height, source: value.source,
          mimeType: value.type === TrackType.VIDEO ? 'video/VP8' : 'audio/opus' });
        this.info.tracks.push(track);
        published.push({ sid: track.sid, cid: value.cid, kind: value.type === TrackType.VIDEO ? 'video' : 'audio',
          source: TrackSource[value.source], name: value.name, muted: value.muted });
        send(this.socket, 'trackPublished', new TrackPublishedResponse({ cid: value.cid, track }));
        say({ event: 'addTrack', cid: value.cid, sid: track.sid, type: TrackType[value.type], source: TrackSource[value.source],
          width: value.width, height: value.height });
        break;
      }
      case 'mute': {
        const track = published.find((t) => t.sid === value.sid);
        if (track) track.muted = value.muted;
        say({ event: 'mute', sid: value.sid, muted: value.muted });
        break;
      }
      case 'leave': say({ event: 'leave', identity: this.info.identity }); this.close(); break;
      case 'ping': if (!silent) send(this.socket, 'pong', value); break;
      case 'pingReq':
        if (!silent) send(this.socket, 'pongResp', new Pong({ lastPingTimestamp: value.timestamp, timestamp: BigInt(Date.now()) }));
        break;
      default: break;
    }
  }

  close() {
    for (const timer of this.timers ?? []) clearInterval(timer);
    this.timers = [];
    for (const [sid, track] of this.subscribed) {
      for (const remote of remotes.values()) { remote.tracks.audio.delete(track); remote.tracks.video.delete(track); }
    }
    this.publisher?.close().catch(() => {});
    this.subscriber?.close().catch(() => {});
    this.publisher = this.subscriber = null;
    sessions.delete(this);
    if (this.socket.readyState === this.socket.OPEN) this.socket.close();
  }
}

const http = createServer((request, response) => { response.writeHead(404); response.end(); });
const wss = new WebSocketServer({ noServer: true });
http.on('upgrade', (request, socket, head) => {
  const url = new URL(request.url, 'http://127.0.0.1');
  const token = url.searchParams.get('access_token') ?? '';
  const who = identityOf(token);
  if (url.pathname !== '/rtc' || !who || refusals > 0) {
    if (who && refusals > 0) refusals -= 1;
    say({ event: 'refused', path: url.pathname });
    socket.end('HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
    return;
  }
  wss.handleUpgrade(request, socket, head, (ws) => {
    const session = new Session(ws, who);
    sessions.add(session);
    say({ event: 'joined', identity: who.identity, name: who.name, token,
      protocol: url.searchParams.get('protocol'), autoSubscribe: url.searchParams.get('auto_subscribe') });
    send(ws, 'join', session.joinReply());
    if (remotes.size > 0) session.negotiate().catch((error) => say({ event: 'error', message: String(error) }));
    let chain = Promise.resolve();
    ws.on('message', (data) => {
      let request;
      try {
        request = SignalRequest.fromBinary(new Uint8Array(data));
      } catch (error) {
        say({ event: 'error', message: `unreadable request: ${error}` });
        return;
      }
      chain = chain.then(() => session.onMessage(request)).catch((error) => say({ event: 'error', message: String(error) }));
    });
    ws.on('close', () => {
      say({ event: 'closed', identity: who.identity });
      session.close();
    });
  });
});

const broadcastUpdate = (infos) => {
  for (const session of sessions) send(session.socket, 'update', new ParticipantUpdate({ participants: infos }));
};

const commands = {
  refuse: ({ times }) => { refusals = times ?? 1; },
  drop: () => { for (const session of [...sessions]) { session.socket.terminate(); } },
  silence: () => { silent = true; },
  leave: () => {
    for (const session of sessions)
      send(session.socket, 'leave', new LeaveRequest({ reason: DisconnectReason.ROOM_DELETED, action: LeaveRequest_Action.DISCONNECT }));
  },
  refresh: ({ token }) => { for (const session of sessions) send(session.socket, 'refreshToken', token); },
  remote: ({ identity, name, audio, video }) => {
    const info = new ParticipantInfo({ sid: `PA_${nextId++}`, identity, name, state: ParticipantInfo_State.ACTIVE, version: 1 });
    if (audio) info.tracks.push(new TrackInfo({ sid: `TR_${nextId++}`, type: TrackType.AUDIO, source: TrackSource.MICROPHONE, mimeType: 'audio/opus' }));
    if (video) info.tracks.push(new TrackInfo({ sid: `TR_${nextId++}`, type: TrackType.VIDEO, source: TrackSource.CAMERA,
      width: 640, height: 360, mimeType: 'video/VP8' }));
    remotes.set(identity, { info, tracks: { audio: new Set(), video: new Set() } });
    broadcastUpdate([info]);
    for (const session of sessions) session.negotiate().catch((error) => say({ event: 'error', message: String(error) }));
  },
  remoteMute: ({ identity, kind, muted }) => {
    const remote = remotes.get(identity);
    if (!remote) return;
    for (const track of remote.info.tracks) if ((track.type === TrackType.VIDEO) === (kind === 'video')) track.muted = muted;
    remote.info.version += 1;
    broadcastUpdate([remote.info]);
  },
  remoteLeave: ({ identity }) => {
    const remote = remotes.get(identity);
    if (!remote) return;
    remotes.delete(identity);
    remote.info.state = ParticipantInfo_State.DISCONNECTED;
    remote.info.version += 1;
    broadcastUpdate([remote.info]);
  },
  speakers: ({ identities }) => {
    const speakers = [...remotes.values()].map((remote) => new SpeakerInfo({ sid: remote.info.sid,
      level: identities.includes(remote.info.identity) ? 0.8 : 0, active: identities.includes(remote.info.identity) }));
    for (const session of sessions) send(session.socket, 'speakersChanged', new SpeakersChanged({ speakers }));
  },
  stats: () => say({ event: 'stats', rtp, tracks: published }),
};

createInterface({ input: process.stdin }).on('line', (line) => {
  if (!line.trim()) return;
  try {
    const command = JSON.parse(line);
    commands[command.do]?.(command);
    say({ event: 'done', do: command.do });
  } catch (error) {
    say({ event: 'error', message: String(error) });
  }
});
process.stdin.on('end', () => process.exit(0));

http.listen(0, '127.0.0.1', () => say({ event: 'listening', port: http.address().port }));
