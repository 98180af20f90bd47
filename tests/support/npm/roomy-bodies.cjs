// Preloaded into stand-in servers built on Express (node -r ./roomy-bodies.cjs ...):
// express.json() takes 100 kB by default, while the providers those servers stand in
// for take requests of megabytes, and the assistant's tool list alone passes 100 kB.
const express = require("express");
const json = express.json;
express.json = (options = {}) => json({ limit: "20mb", ...options });
