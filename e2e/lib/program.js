"use strict";
// Starts the real reader program on a free port with its own data folder and
// home, and stops it again. One instance per test file; not shared between
// processes.

const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

const REPO_ROOT = path.resolve(__dirname, "..", "..");

function programPath() {
  const given = process.env.QUARROWIND_PROGRAM || "out/quarrowind";
  return path.resolve(REPO_ROOT, given);
}

// Temporary folders of this test process, removed when it ends.
const created = [];
process.on("exit", () => {
  for (const dir of created) fs.rmSync(dir, { recursive: true, force: true });
});

function tempDir(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  created.push(dir);
  return dir;
}

class Program {
  constructor(dataDir, home) {
    this.dataDir = dataDir;
    this.home = home;
    this.child = null;
    this.origin = "";
    this.output = "";
  }

  // A fresh data folder and home; nothing is started yet.
  static create() {
    const root = tempDir("quarrowind-e2e-");
    const home = path.join(root, "home");
    fs.mkdirSync(home, { mode: 0o700 });
    return new Program(path.join(root, "data"), home);
  }

  get databasePath() {
    return path.join(this.dataDir, "quarrowind.db");
  }

  async start() {
    this.output = "";
    const env = { ...process.env, HOME: this.home };
    delete env.XDG_DATA_HOME;
    const args = ["--port", "0", "--no-open", "--no-discover-opml", "--no-replace-running", "--data-dir", this.dataDir];
    const child = spawn(programPath(), args, { env, stdio: ["ignore", "pipe", "pipe"] });
    this.child = child;
    this.exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
    this.origin = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`program did not print its address:\n${this.output}`)), 15000);
      child.stdout.setEncoding("utf8");
      child.stderr.setEncoding("utf8");
      child.stderr.on("data", (chunk) => {
        this.output += chunk;
      });
      child.stdout.on("data", (chunk) => {
        this.output += chunk;
        const first = this.output.split("\n")[0];
        const match = /^Quarrowind läuft unter (http:\/\/127\.0\.0\.1:\d+)$/.exec(first);
        if (match && this.output.includes("\n")) {
          clearTimeout(timer);
          resolve(match[1]);
        }
      });
      child.once("exit", (code) => {
        clearTimeout(timer);
        reject(new Error(`program ended with ${code} before it listened:\n${this.output}`));
      });
      child.once("error", (error) => {
        clearTimeout(timer);
        reject(error);
      });
    });
    return this.origin;
  }

  async stop() {
    if (!this.child) return;
    const child = this.child;
    this.child = null;
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
    const result = await Promise.race([
      this.exited,
      new Promise((resolve) => setTimeout(() => resolve(null), 5000)),
    ]);
    if (result === null) {
      child.kill("SIGKILL");
      await this.exited;
    }
  }

  // Creates the database with the program's own schema: one start and stop.
  async createDatabase() {
    await this.start();
    await this.stop();
  }

  // A request straight to the program, outside the browser (no Origin header).
  async api(method, route, body, headers = {}) {
    const response = await fetch(this.origin + route, { method, body, headers });
    const type = response.headers.get("content-type") || "";
    const payload = type.includes("application/json") ? await response.json() : await response.text();
    return { status: response.status, payload };
  }
}

module.exports = { Program, programPath, tempDir, REPO_ROOT };
