#!/usr/bin/env python3
"""Checks the Kubernetes manifests of deploy/ offline: each parses as YAML
and holds what the README relies on (an Indexed Job with one pod per node,
NODE_NAME from the downward API, the reports on a volume; the health check's
DaemonSet and node-problem-detector plugin). With the npm package
kubernetes-models installed, every object is also validated against its
kind's schema; without node or that package this part is skipped, said so
on the output, and the test's status is 77 (skipped) so that it is never
passed silently.

  check_manifests.py <deploy folder> <node_modules folder> <validate_kinds.js>
"""
import json
import os
import shutil
import subprocess
import sys

try:
    import yaml
except ImportError:
    print("SKIPPED: the Python module yaml is not installed (Debian package python3-yaml)")
    sys.exit(77)

deploy, node_modules, validator = sys.argv[1:4]
problems = []


def load(name):
    with open(os.path.join(deploy, name), encoding="utf-8") as f:
        return [d for d in yaml.safe_load_all(f) if d is not None]


def expect(condition, what):
    if not condition:
        problems.append(what)


def env_from_field(container, name):
    for e in container.get("env", []):
        if e.get("name") == name:
            return e.get("valueFrom", {}).get("fieldRef", {}).get("fieldPath")
    return None


def check_job(docs):
    job = next((d for d in docs if d.get("kind") == "Job"), None)
    claim = next((d for d in docs if d.get("kind") == "PersistentVolumeClaim"), None)
    expect(job is not None, "kestrival-job.yaml: no Job")
    expect(claim is not None, "kestrival-job.yaml: no PersistentVolumeClaim for the results")
    if job is None:
        return
    # The Job's settings sit under Kubernetes' own "spec" key.
    job_settings = job["spec"]
    expect(job_settings.get("completionMode") == "Indexed", "the Job is not Indexed")
    expect(job_settings.get("parallelism") == job_settings.get("completions"),
           "parallelism differs from completions: the pods would not run at once, one per node")
    pod = job_settings["template"]["spec"]
    expect(pod.get("restartPolicy") == "Never", "restartPolicy is not Never")
    rules = pod.get("affinity", {}).get("podAntiAffinity", {}).get(
        "requiredDuringSchedulingIgnoredDuringExecution", [])
    labels = job_settings["template"]["metadata"].get("labels", {})
    expect(any(r.get("topologyKey") == "kubernetes.io/hostname"
               and r.get("labelSelector", {}).get("matchLabels", {}).items() <= labels.items()
               for r in rules),
           "no required anti-affinity that keeps the Job's pods one per node")
    container = pod["containers"][0]
    expect(env_from_field(container, "NODE_NAME") == "spec.nodeName",
           "NODE_NAME does not come from the downward API's spec.nodeName")
    expect(env_from_field(container, "JOB_NAME") == "metadata.labels['job-name']",
           "JOB_NAME does not come from the pod's job-name label")
    expect(env_from_field(container, "JOB_COMPLETION_INDEX")
           == "metadata.annotations['batch.kubernetes.io/job-completion-index']",
           "JOB_COMPLETION_INDEX does not come from the completion index annotation")
    args = container.get("args", [])
    expect("-o" in args and args[args.index("-o") + 1].startswith("/results/$(NODE_NAME)"),
           f"the report is not named after the node in /results: {args}")
    mounts = {m["mountPath"]: m for m in container.get("volumeMounts", [])}
    expect("/results" in mounts, "no volume mounted at /results")
    volumes = {v["name"]: v for v in pod.get("volumes", [])}
    if "/results" in mounts and claim is not None:
        volume = volumes.get(mounts["/results"]["name"], {})
        expect(volume.get("persistentVolumeClaim", {}).get("claimName")
               == claim["metadata"]["name"], "/results is not the results claim")


def check_fleet_job(docs):
    job = docs[0]
    container = job["spec"]["template"]["spec"]["containers"][0]
    expect(container.get("command") == ["/usr/local/bin/kestrival-fleet"],
           "the summary Job does not run kestrival-fleet")
    expect(container.get("args", [])[-1:] == ["/results"], "kestrival-fleet does not read /results")


def check_health(docs):
    daemonset = next((d for d in docs if d.get("kind") == "DaemonSet"), None)
    expect(daemonset is not None, "kestrival-health-daemonset.yaml: no DaemonSet")
    if daemonset is None:
        return
    container = daemonset["spec"]["template"]["spec"]["containers"][0]
    expect("--config.custom-plugin-monitor=/config/kestrival-health.json" in container["command"],
           "the DaemonSet does not load the kestrival plugin")
    expect(env_from_field(container, "NODE_NAME") == "spec.nodeName",
           "node-problem-detector gets no NODE_NAME")
    with open(os.path.join(deploy, "kubernetes/node-problem-detector/kestrival-health.json")) as f:
        plugin = json.load(f)
    config = plugin.get("pluginConfig", {})
    expect(plugin.get("plugin") == "custom", "the plugin is not a custom plugin")
    expect("invoke_interval" in config and "timeout" in config,
           "the plugin has no invoke_interval or timeout")
    rule = plugin["rules"][0]
    expect(rule.get("path") == "/usr/local/bin/kestrival" and rule.get("args", [None])[0] == "--health",
           "the plugin does not run kestrival --health")
    expect(rule.get("condition") in {c["type"] for c in plugin.get("conditions", [])},
           "the plugin's rule sets a condition it does not declare")


manifests = {
    "kubernetes/kestrival-job.yaml": check_job,
    "kubernetes/kestrival-fleet-job.yaml": check_fleet_job,
    "kubernetes/kestrival-health-daemonset.yaml": check_health,
}
objects = []
for name, check in manifests.items():
    try:
        docs = load(name)
    except (OSError, yaml.YAMLError) as error:
        problems.append(f"{name}: {error}")
        continue
    check(docs)
    objects += [{"file": name, "object": d} for d in docs]

for p in problems:
    print(f"FAILED: {p}", file=sys.stderr)
if problems:
    sys.exit(1)
print(f"{len(objects)} objects parse and hold the fields the README relies on")

# The kinds' schemas, from the npm package kubernetes-models.
node = shutil.which("node")
if node is None or not os.path.isdir(os.path.join(node_modules, "kubernetes-models")):
    print(f"SKIPPED: the schema check needs node and the npm package kubernetes-models in "
          f"{node_modules} (npm install --prefix {os.path.dirname(node_modules)} kubernetes-models)")
    sys.exit(77)
result = subprocess.run([node, validator], input=json.dumps(objects), text=True,
                        capture_output=True, env={**os.environ, "NODE_PATH": node_modules})
sys.stdout.write(result.stdout)
sys.stderr.write(result.stderr)
sys.exit(0 if result.returncode == 0 else 1)
