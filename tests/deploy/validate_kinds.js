// Validates Kubernetes objects against their kinds' schemas with the npm
// package kubernetes-models (found through NODE_PATH). Reads a JSON list of
// {"file", "object"} on standard input; prints one line per fault and exits 1
// when there is any.
"use strict";
const input = JSON.parse(require("fs").readFileSync(0, "utf8"));
const modules = {
  "v1/PersistentVolumeClaim": "kubernetes-models/v1/PersistentVolumeClaim",
  "v1/ServiceAccount": "kubernetes-models/v1/ServiceAccount",
  "batch/v1/Job": "kubernetes-models/batch/v1/Job",
  "apps/v1/DaemonSet": "kubernetes-models/apps/v1/DaemonSet",
  "rbac.authorization.k8s.io/v1/ClusterRoleBinding":
    "kubernetes-models/rbac.authorization.k8s.io/v1/ClusterRoleBinding",
};
let faults = 0;
for (const { file, object } of input) {
  const key = `${object.apiVersion}/${object.kind}`;
  if (!(key in modules)) {
    console.error(`${file}: no schema here for ${key}`);
    faults++;
    continue;
  }
  const Model = require(modules[key])[object.kind];
  try {
    new Model(object).validate();
  } catch (error) {
    console.error(`${file}: ${key} ${object.metadata.name}: ${error.message}`);
    faults++;
  }
}
if (faults === 0)
  console.log(`${input.length} objects valid against their kinds' schemas (kubernetes-models)`);
process.exit(faults === 0 ? 0 : 1);
