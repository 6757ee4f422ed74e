// Renders static/icon.svg into the PNG icons a phone's home screen wants, with the system's
// Chromium. Run after changing the SVG: node tests/browser/tools/render-icons.mjs
import { chromium } from 'playwright-core';
import { readFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { launchOptions } from '../harness.mjs';

const staticDir = fileURLToPath(new URL('../../../static/', import.meta.url));
const svg = await readFile(`${staticDir}icon.svg`, 'utf8');
const browser = await chromium.launch(launchOptions());
try {
  for (const size of [192, 512]) {
    const page = await browser.newPage({ viewport: { width: size, height: size } });
    await page.setContent(`<style>html,body{margin:0;background:transparent}svg{display:block;width:${size}px;height:${size}px}</style>${svg}`);
    await page.screenshot({ path: `${staticDir}icon-${size}.png`, omitBackground: true });
    await page.close();
  }
} finally {
  await browser.close();
}
