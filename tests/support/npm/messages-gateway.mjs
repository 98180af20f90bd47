// A Messages-style server we did not write: @musistudio/llms on 127.0.0.1 at the
// given port, serving /v1/messages in front of one chat-completions server (the
// given address, ending /chat/completions), whose models are named "standin,MODEL".
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const Server = require('@musistudio/llms').default;

const [port, upstream] = process.argv.slice(2);
const server = new Server({
  logger: false,
  initialConfig: {
    HOST: '127.0.0.1',
    PORT: port,
    providers: [{ name: 'standin', api_base_url: upstream, api_key: 'sk-standin', models: ['m'] }],
  },
});
await server.start();
