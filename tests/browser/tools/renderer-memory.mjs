// The memory of a browser's page, for the measuring tools.
import { readFile, readdir } from 'node:fs/promises';

// The memory of the page's renderer (the largest under the browser that uses `profile`): resident
// (RSS, which counts the shared libraries in full) and proportional (PSS, which shares them out).
export async function rendererMemoryMb(profile) {
  const procs = [];
  for (const pid of (await readdir('/proc')).filter(p => /^\d+$/.test(p))) {
    try {
      // Chromium rewrites its command line as one text, so look for arguments within it.
      const cmd = (await readFile(`/proc/${pid}/cmdline`, 'utf8')).replaceAll('\0', ' ');
      const stat = await readFile(`/proc/${pid}/status`, 'utf8');
      const ppid = Number(/PPid:\s+(\d+)/.exec(stat)[1]);
      const rss = Number(/VmRSS:\s+(\d+)/.exec(stat)?.[1] ?? 0);
      const rollup = await readFile(`/proc/${pid}/smaps_rollup`, 'utf8').catch(() => '');
      const pss = Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      procs.push({ pid: Number(pid), ppid, cmd, rss, pss });
    } catch { /* gone meanwhile */ }
  }
  const root = procs.find(p => p.cmd.includes(`--user-data-dir=${profile}`) && !p.cmd.includes('--type='));
  const under = new Set([root.pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of procs) if (!under.has(p.pid) && under.has(p.ppid)) { under.add(p.pid); grew = true; }
  }
  const renderers = procs.filter(p => under.has(p.pid) && p.cmd.includes('--type=renderer'));
  const page = renderers.reduce((a, b) => (b.rss > a.rss ? b : a));
  return { rss: page.rss / 1024, pss: page.pss / 1024 };
}
