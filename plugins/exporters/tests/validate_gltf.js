// The Khronos glTF validator on the w3d files the exporter tests wrote (those expect.txt lists):
// each must give no error and no warning. The validator is the npm package "gltf-validator",
// which scripts/setup.sh installs below the dependencies folder.
//   node validate_gltf.js <validator folder> <exports folder>
"use strict";
const fs = require("fs");
const path = require("path");

const [validatorFolder, folder] = process.argv.slice(2);
let validator;
try {
    validator = require(path.resolve(validatorFolder, "node_modules", "gltf-validator"));
} catch (e) {
    console.error(`validate_gltf: gltf-validator is not installed in ${validatorFolder}: run scripts/setup.sh`);
    process.exit(1);
}
const names = new Set(
    fs.readFileSync(path.join(folder, "expect.txt"), "utf8")
        .split("\n")
        .map((line) => line.trim().split(/\s+/))
        .filter((parts) => parts[0] === "w3d" || parts[0] === "w3dorder")
        .map((parts) => parts[parts.length - 1]));

(async () => {
    let failed = names.size === 0;
    if (failed) console.error("validate_gltf: expect.txt lists no w3d file");
    for (const name of names) {
        const bytes = new Uint8Array(fs.readFileSync(path.join(folder, name)));
        const report = await validator.validateBytes(bytes, {maxIssues: 0});
        const issues = report.issues;
        // Severity 0 is an error, 1 a warning; information and hints are not faults.
        for (const m of issues.messages)
            if (m.severity <= 1) console.log(`${name}: ${m.code} at ${m.pointer || "-"}: ${m.message}`);
        console.log(`${name}: ${issues.numErrors} errors, ${issues.numWarnings} warnings, ` +
                    `${issues.numInfos} infos (${report.validatorVersion})`);
        if (issues.numErrors || issues.numWarnings) failed = true;
    }
    process.exit(failed ? 1 : 0);
})().catch((e) => {
    console.error("validate_gltf:", e);
    process.exit(1);
});
