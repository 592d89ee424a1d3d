// Writes url_cases.json: each input as the URL parser of Node.js reads it,
// with the form-decoded query pairs. Run once with `node make_url_table.mjs`
// and commit its output; the tests read the committed table.
import { writeFileSync } from 'node:fs';

const inputs = [
  'larkpin://import?targetProjectId=p_1-a.b&expectedRevision=42',
  'larkpin://import?targetProjectId=p&expectedRevision=%2B7',
  'larkpin://import?targetProjectId=p&expectedRevision=+7',
  'larkpin://pair?code=lpc_abc&state=0123',
  'larkpin://pair/?code=a&code=b&state=s',
  'larkpin://pair?code=a%20b+c&state=%E2%9C%93',
  'larkpin://pair?code=%zz&state=%',
  'larkpin://pair?=x&&y=&z',
  'larkpin://pair?code=%FF&state=%C3',
  'larkpin://PAIR?Code=1',
  'LARKPIN://pair?code=1',
  'larkpin:pair?code=1',
  'larkpin:///pair?code=1',
  'larkpin://pair#state=1',
  'larkpin://pair?state=1#frag',
  'larkpin://user:pw@pair?code=1',
  'larkpin://pair:8080?code=1',
  'larkpin://pair:99999',
  'larkpin://pa ir?code=1',
  'larkpin://pa%20ir',
  'larkpin://pair/a/../b/./c',
  'larkpin://pair/%2e%2E/x',
  'larkpin://',
  'larkpin://@pair',
  '  larkpin://pair?code=1 \n',
  'larkpin://pa\tir?co\nde=1',
  'larkpin://pair?q=a b"c<d>',
  'larkpin://pair?q=\'x\'',
  'larkpin://pair/ä?x=ü#ö',
  'larkpin://pair/^{}`',
  'larkpin:opaque path?x',
  'not a url',
  '',
  '://pair',
  '1larkpin://pair',
  'https://Example.COM:443/a/../b?x=1#y',
  'https://example.com:8443',
  'https://example.com:',
  'HTTPS://EXAMPLE.com./',
  'https:example.com/path',
  'https:\\\\example.com\\a\\b',
  'https://user@example.com/',
  'https://ex%41mple.com/',
  'https://exa mple.com/',
  'https:///',
  'https://127.0.0.1:8443/api',
  'https://0x7f.1/',
  'https://2130706433/',
  'https://256.0.0.1/',
  'https://1.2.3.4.5/',
  'https://example.com/?q=\'x\'',
  'http://example.com:80/',
  'wss://host:443/',
  'ftp://host:21/x',
  'https://host/a%2fb',
  'https://host/%2e/./..',
  'https://host?x',
  'mailto:someone@example.com',
];

const cases = inputs.map((input) => {
  let url;
  try {
    url = new URL(input);
  } catch {
    return { input, ok: false };
  }
  return {
    input,
    ok: true,
    protocol: url.protocol,
    username: url.username,
    password: url.password,
    hostname: url.hostname,
    port: url.port,
    pathname: url.pathname,
    search: url.search,
    hash: url.hash,
    params: [...url.searchParams.entries()],
  };
});

writeFileSync(new URL('./url_cases.json', import.meta.url), JSON.stringify({ node: process.version, cases }, null, 2) + '\n');
