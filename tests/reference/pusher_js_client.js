// The protocol's reference client, run against our fake realtime service: it connects, subscribes
// to one private channel authorised by a workspace endpoint, and reports on stdout, one JSON
// object per line, what happens. It ends when its standard input closes, or after a time limit.
//
//   node pusher_js_client.js '{"key":..,"port":..,"channel":..,"authEndpoint":..,"token":..}'

'use strict';

const Pusher = require('pusher-js');

const config = JSON.parse(process.argv[2] || '{}');
const report = (line) => process.stdout.write(JSON.stringify(line) + '\n');

const pusher = new Pusher(config.key, {
    cluster: 'mt1', // required by the client, unused with wsHost
    wsHost: '127.0.0.1',
    wsPort: config.port,
    forceTLS: false,
    enabledTransports: ['ws'],
    disableStats: true,
    // Short, so that the client's own pings are seen within the test.
    activityTimeout: config.activityTimeout || 120000,
    channelAuthorization: {
        endpoint: config.authEndpoint,
        transport: 'ajax',
        headers: { Authorization: 'Bearer ' + config.token },
    },
});

pusher.connection.bind('state_change', (states) => report({ type: 'state', state: states.current }));
// Close codes reach the client as errors carrying the code.
pusher.connection.bind('error', (error) => {
    const data = (error && (error.data || (error.error && error.error.data))) || {};
    report({ type: 'error', code: data.code === undefined ? null : data.code, error: JSON.stringify(error) });
});

const channel = pusher.subscribe(config.channel);
channel.bind('pusher:subscription_succeeded', () => report({ type: 'subscribed', channel: config.channel }));
channel.bind('pusher:subscription_error', (error) => report({ type: 'subscription_error', status: error.status }));
channel.bind_global((event, data) => {
    if (event.startsWith('pusher:') || event.startsWith('pusher_internal:')) return;
    report({ type: 'event', event, data: data === undefined ? null : data });
});

let ended = false;
const end = (code) => {
    if (ended) return;
    ended = true;
    pusher.disconnect();
    setTimeout(() => process.exit(code), 100);
};
process.stdin.on('end', () => end(0));
process.stdin.on('close', () => end(0));
process.stdin.resume();
setTimeout(() => {
    report({ type: 'timeout' });
    end(2);
}, config.limitMs || 60000);
