#!/usr/bin/env python3
"""Checks the Kubernetes manifests of deploy/ offline:
- each parses as YAML and holds what the documentation relies on (an Indexed
  Job with one pod per node of its campaign, NODE_NAME from the downward API,
  the reports in the campaign's folder on a volume; the fleet Job over that
  folder; the screen's Job of the same shape, running --screen on cordoned
  nodes too, with its fleet Job created suspended; the health check's
  DaemonSet and node-problem-detector plugin);
- every pod meets the "restricted" Pod Security level (pod_security.py);
- the rules of this project's own: read-only root file systems, no service
  account token where the API is not used, resources on every container and
  the Guaranteed class for the measuring pods, Jobs that end and go away
  (activeDeadlineSeconds, ttlSecondsAfterFinished), a way to tainted nodes,
  one campaign label across the run and fleet Jobs, and a DaemonSet that
  outranks ordinary pods and is probed on node-problem-detector's health
  endpoint;
- each entry of manifest_faults.yaml breaks one rule in a copy of a manifest,
  and the check must name that rule, so that a check that passes everything
  is caught.
With the npm package kubernetes-models installed, every object is also
validated against its kind's schema; without node or that package this part
is skipped, said so on the output, and the test's status is 77 (skipped) so
that it is never passed silently.

  check_manifests.py <deploy folder> <node_modules folder> <validate_kinds.js>
"""
import copy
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

import pod_security

deploy, node_modules, validator = sys.argv[1:4]
RUN_JOB = "kubernetes/kestrival-job.yaml"
FLEET_JOB = "kubernetes/kestrival-fleet-job.yaml"
SCREEN_JOB = "kubernetes/kestrival-screen-job.yaml"
SCREEN_RUN, SCREEN_FLEET = "kestrival-screen", "kestrival-screen-fleet"
DAEMONSET = "kubernetes/kestrival-health-daemonset.yaml"
CAMPAIGN = "kestrival/campaign"


def load(name):
    with open(os.path.join(deploy, name), encoding="utf-8") as f:
        return [d for d in yaml.safe_load_all(f) if d is not None]


class Checks:
    """One pass of every rule over a set of manifests; problems are
    (rule, detail)."""

    def __init__(self, manifests):
        self.manifests = manifests
        self.problems = []

    def expect(self, condition, rule, detail):
        if not condition:
            self.problems.append((rule, detail))

    def find(self, name, kind, object_name=None):
        return next((d for d in self.manifests.get(name, []) if d.get("kind") == kind
                     and object_name in (None, d.get("metadata", {}).get("name"))), None)

    def run(self):
        for name, docs in self.manifests.items():
            for d in docs:
                for rule, detail in pod_security.violations(d):
                    self.problems.append((rule, f"{name}: {d.get('kind')} {d['metadata'].get('name')}: {detail}"))
        for check in (self.check_job, self.check_fleet_job, self.check_screen_job,
                      self.check_screen_fleet_job, self.check_health):
            # A manifest missing a level the check walks through is a fault
            # of its own, not a crash of the check.
            try:
                check()
            except (KeyError, IndexError, TypeError, AttributeError) as error:
                self.problems.append(("structure", f"{check.__name__}: {type(error).__name__} {error}"))
        return self.problems

    # Helpers over a pod's container.
    @staticmethod
    def env_from_field(container, name):
        for e in container.get("env", []):
            if e.get("name") == name:
                return e.get("valueFrom", {}).get("fieldRef", {}).get("fieldPath")
        return None

    def common_job_rules(self, name, job):
        settings = job["spec"]
        pod = settings["template"]["spec"]
        self.expect(isinstance(settings.get("activeDeadlineSeconds"), int) and settings["activeDeadlineSeconds"] > 0,
                    "deadline", f"{name}: no activeDeadlineSeconds: pods that cannot be placed would wait forever")
        self.expect(isinstance(settings.get("ttlSecondsAfterFinished"), int), "cleanup",
                    f"{name}: no ttlSecondsAfterFinished: finished Jobs would stay")
        self.expect(pod.get("automountServiceAccountToken") is False, "service account token",
                    f"{name}: the pod gets a service account token it does not use")
        self.expect(pod.get("restartPolicy") == "Never", "restart policy", f"{name}: restartPolicy is not Never")
        for c in pod["containers"]:
            self.container_rules(name, c)
        # The reports are written as user 65532: a volume they write to must
        # be the pod's group's (fsGroup) or an emptyDir.
        self.expect(pod.get("securityContext", {}).get("fsGroup") is not None, "writable reports",
                    f"{name}: no fsGroup: the non-root user may not write to the volume")
        labels = settings["template"].get("metadata", {}).get("labels", {})
        self.expect(CAMPAIGN in labels and job["metadata"].get("labels", {}).get(CAMPAIGN) == labels.get(CAMPAIGN),
                    "campaign", f"{name}: the Job and its pods do not carry one {CAMPAIGN} label")
        return settings, pod, labels

    def container_rules(self, name, container):
        context = container.get("securityContext") or {}
        self.expect(context.get("readOnlyRootFilesystem") is True, "read-only root",
                    f"{name}: {container['name']} does not set readOnlyRootFilesystem: true")
        resources = container.get("resources") or {}
        self.expect({"cpu", "memory"} <= set(resources.get("requests") or {})
                    and "memory" in (resources.get("limits") or {}), "resources",
                    f"{name}: {container['name']} lacks CPU and memory requests or a memory limit")

    def campaign_mount(self, name, container, path):
        """The subPathExpr of the volume at path, which must take the
        campaign from the pod's label."""
        mount = next((m for m in container.get("volumeMounts", []) if m["mountPath"] == path), None)
        self.expect(mount is not None, "campaign folder", f"{name}: no volume mounted at {path}")
        if mount is None:
            return None
        self.expect(self.env_from_field(container, "CAMPAIGN") == f"metadata.labels['{CAMPAIGN}']"
                    and "$(CAMPAIGN)" in mount.get("subPathExpr", ""), "campaign folder",
                    f"{name}: {path} is not the campaign's folder (subPathExpr with CAMPAIGN from the label)")
        return mount

    def check_job(self, file=RUN_JOB, job_name=None):
        job = self.find(file, "Job", job_name)
        claim = self.find(file, "PersistentVolumeClaim")
        self.expect(job is not None, "run Job", f"{file}: no Job")
        self.expect(claim is not None, "run Job", f"{file}: no PersistentVolumeClaim for the results")
        if job is None:
            return None
        settings, pod, labels = self.common_job_rules(file, job)
        self.expect(settings.get("completionMode") == "Indexed", "run Job", "the Job is not Indexed")
        self.expect(settings.get("parallelism") == settings.get("completions"), "run Job",
                    "parallelism differs from completions: the pods would not run at once, one per node")
        rules = pod.get("affinity", {}).get("podAntiAffinity", {}).get(
            "requiredDuringSchedulingIgnoredDuringExecution", [])
        self.expect(any(r.get("topologyKey") == "kubernetes.io/hostname"
                        and CAMPAIGN in r.get("labelSelector", {}).get("matchLabels", {})
                        and r["labelSelector"]["matchLabels"].items() <= labels.items()
                        for r in rules),
                    "one pod per node", "no required anti-affinity that keeps the campaign's pods one per node")
        self.expect(any(t.get("effect") in (None, "NoSchedule") for t in pod.get("tolerations") or []),
                    "tainted nodes", "the run Job tolerates no taint: nodes kept for measurements are out of reach")
        container = pod["containers"][0]
        self.expect(self.env_from_field(container, "NODE_NAME") == "spec.nodeName", "run Job",
                    "NODE_NAME does not come from the downward API's spec.nodeName")
        self.expect(self.env_from_field(container, "JOB_NAME") == "metadata.labels['job-name']", "run Job",
                    "JOB_NAME does not come from the pod's job-name label")
        self.expect(self.env_from_field(container, "JOB_COMPLETION_INDEX")
                    == "metadata.annotations['batch.kubernetes.io/job-completion-index']", "run Job",
                    "JOB_COMPLETION_INDEX does not come from the completion index annotation")
        args = container.get("args", [])
        self.expect("-o" in args and args[args.index("-o") + 1:][:1] != []
                    and args[args.index("-o") + 1].startswith("/results/$(NODE_NAME)"), "run Job",
                    f"the report is not named after the node in /results: {args}")
        # Measured processors of its own: requests equal to limits, whole
        # processors.
        resources = container.get("resources") or {}
        requests, limits = resources.get("requests") or {}, resources.get("limits") or {}
        cpu = str(requests.get("cpu", ""))
        self.expect(requests and requests == limits and cpu.isdigit() and int(cpu) > 0, "Guaranteed",
                    f"the run Job's requests {requests} and limits {limits} are not equal in whole processors")
        mount = self.campaign_mount(RUN_JOB, container, "/results")
        self.expect(mount is None or not mount.get("readOnly"), "campaign folder", "/results is read-only")
        volumes = {v["name"]: v for v in pod.get("volumes", [])}
        if mount is not None and claim is not None:
            volume = volumes.get(mount["name"], {})
            self.expect(volume.get("persistentVolumeClaim", {}).get("claimName") == claim["metadata"]["name"],
                        "run Job", "/results is not the results claim")
        return job

    def check_fleet_job(self, file=FLEET_JOB, job_name=None, run_file=RUN_JOB, run_name=None):
        job = self.find(file, "Job", job_name)
        run = self.find(run_file, "Job", run_name)
        self.expect(job is not None, "fleet Job", f"{file}: no Job")
        if job is None:
            return None
        _, pod, labels = self.common_job_rules(file, job)
        container = pod["containers"][0]
        self.expect(container.get("command") == ["/usr/local/bin/kestrival-fleet"], "fleet Job",
                    "the summary Job does not run kestrival-fleet")
        self.expect(container.get("args", [])[-1:] == ["/results"], "fleet Job",
                    "kestrival-fleet does not read /results")
        if run is not None:
            self.expect(labels.get(CAMPAIGN) == run["spec"]["template"].get("metadata", {}).get("labels", {}).get(CAMPAIGN),
                        "campaign", "the fleet Job's campaign is not the run Job's")
            run_mounts = {m["mountPath"]: m for m in run["spec"]["template"]["spec"]["containers"][0].get(
                "volumeMounts", [])}
            mount = self.campaign_mount(file, container, "/results")
            if mount is not None and "/results" in run_mounts:
                self.expect(mount.get("subPathExpr") == run_mounts["/results"].get("subPathExpr")
                            and mount.get("readOnly") is True, "campaign folder",
                            "the fleet Job does not read, read-only, the folder the run Job writes")
        self.campaign_mount(file, container, "/summary")
        return job

    def check_screen_job(self):
        """The run Job's rules, and the screen's own: it runs --screen, in a
        campaign of its own, and reaches the nodes cordoned for the window."""
        job = self.check_job(SCREEN_JOB, SCREEN_RUN)
        if job is None:
            return
        pod = job["spec"]["template"]["spec"]
        args = pod["containers"][0].get("args", [])
        self.expect(args[:1] == ["--screen"], "screen Job", f"the screen Job does not run --screen: {args}")
        run = self.find(RUN_JOB, "Job")
        campaign = job["spec"]["template"].get("metadata", {}).get("labels", {}).get(CAMPAIGN)
        self.expect(run is None or campaign != run["spec"]["template"]["metadata"]["labels"].get(CAMPAIGN),
                    "campaign", "the screens share the benchmark's campaign: their reports would be one folder")
        self.expect(any(t.get("key") == "node.kubernetes.io/unschedulable" and t.get("operator") == "Exists"
                        and t.get("effect") in (None, "NoSchedule") for t in pod.get("tolerations") or []),
                    "maintenance window", "the screen Job does not tolerate cordoned nodes: the window's nodes are out of reach")

    def check_screen_fleet_job(self):
        """The fleet Job's rules over the screens' folder, and created
        suspended: started with them, it would summarise before they end."""
        job = self.check_fleet_job(SCREEN_JOB, SCREEN_FLEET, SCREEN_JOB, SCREEN_RUN)
        if job is None:
            return
        self.expect(job["spec"].get("suspend") is True, "summary after the screens",
                    "the screens' fleet Job is not created suspended: it would read the folder before the screens end")

    def check_health(self):
        daemonset = self.find(DAEMONSET, "DaemonSet")
        self.expect(daemonset is not None, "DaemonSet", f"{DAEMONSET}: no DaemonSet")
        if daemonset is None:
            return
        pod = daemonset["spec"]["template"]["spec"]
        container = pod["containers"][0]
        self.container_rules(DAEMONSET, container)
        command = container.get("command", [])
        self.expect("--config.custom-plugin-monitor=/config/kestrival-health.json" in command, "DaemonSet",
                    "the DaemonSet does not load the kestrival plugin")
        self.expect(self.env_from_field(container, "NODE_NAME") == "spec.nodeName", "DaemonSet",
                    "node-problem-detector gets no NODE_NAME")
        self.expect(bool(pod.get("priorityClassName")), "priority",
                    "the DaemonSet has no priorityClassName: a full node would keep it off")
        # The liveness probe reaches node-problem-detector's server: /healthz
        # on the port it listens on, at an address the kubelet can reach.
        options = dict(a.split("=", 1) for a in command if a.startswith("--") and "=" in a)
        port = int(options.get("--port", 20256))
        ports = {p.get("name"): p.get("containerPort") for p in container.get("ports", [])}
        probe = (container.get("livenessProbe") or {}).get("httpGet") or {}
        probe_port = ports.get(probe.get("port"), probe.get("port"))
        self.expect(probe.get("path") == "/healthz" and probe_port == port, "liveness",
                    f"no liveness probe on node-problem-detector's /healthz at port {port}: {probe}")
        self.expect(options.get("--address", "127.0.0.1") not in ("127.0.0.1", "localhost"), "liveness",
                    "node-problem-detector listens on 127.0.0.1 only, out of the kubelet's probe's reach")
        with open(os.path.join(deploy, "kubernetes/node-problem-detector/kestrival-health.json")) as f:
            plugin = json.load(f)
        config = plugin.get("pluginConfig", {})
        self.expect(plugin.get("plugin") == "custom", "plugin", "the plugin is not a custom plugin")
        self.expect("invoke_interval" in config and "timeout" in config, "plugin",
                    "the plugin has no invoke_interval or timeout")
        rule = plugin["rules"][0]
        self.expect(rule.get("path") == "/usr/local/bin/kestrival" and rule.get("args", [None])[0] == "--health",
                    "plugin", "the plugin does not run kestrival --health")
        self.expect(rule.get("condition") in {c["type"] for c in plugin.get("conditions", [])}, "plugin",
                    "the plugin's rule sets a condition it does not declare")
        self.check_metrics(pod, container, rule.get("args", []))

    def check_metrics(self, pod, checker, args):
        """The check's --metrics file lies on a volume of the pod that a
        node_exporter container of the same pod reads with its textfile
        collector, so that what the check writes is served."""
        metrics = args[args.index("--metrics") + 1] if "--metrics" in args[:-1] else None
        self.expect(metrics is not None, "metrics", "the plugin runs the check without --metrics")
        if metrics is None:
            return
        folder = os.path.dirname(metrics)

        def volume_at(container, path):
            return next((m.get("name") for m in container.get("volumeMounts", []) if m.get("mountPath") == path), None)

        written = volume_at(checker, folder)
        self.expect(written is not None and any(v.get("name") == written for v in pod.get("volumes", [])),
                    "metrics", f"node-problem-detector mounts no volume at {folder}, where the check writes {metrics}")
        served = False
        for c in pod["containers"][1:]:
            self.container_rules(DAEMONSET, c)
            for a in c.get("args", []) + c.get("command", []):
                if a.startswith("--collector.textfile.directory="):
                    directory = a.split("=", 1)[1]
                    served = served or (written is not None and volume_at(c, directory) == written)
        self.expect(served, "metrics",
                    f"no container of the pod serves the volume at {folder} with node_exporter's textfile collector")


def at(obj, path):
    """The container and the key of a dotted path (numbers index lists)."""
    keys = [int(k) if k.isdigit() else k for k in path.split(".")]
    for k in keys[:-1]:
        obj = obj[k]
    return obj, keys[-1]


manifests = {}
load_problems = []
for name in (RUN_JOB, FLEET_JOB, SCREEN_JOB, DAEMONSET):
    try:
        manifests[name] = load(name)
    except (OSError, yaml.YAMLError) as error:
        load_problems.append(f"{name}: {error}")
problems = [f"{rule}: {detail}" for rule, detail in Checks(manifests).run()] + load_problems

# The table of broken copies: each must be caught under its rule.
faults_file = os.path.join(os.path.dirname(os.path.abspath(__file__)), "manifest_faults.yaml")
with open(faults_file, encoding="utf-8") as f:
    faults = yaml.safe_load(f)
for fault in faults:
    broken = copy.deepcopy(manifests)
    target = next((d for d in broken.get(fault["file"], []) if d.get("kind") == fault["kind"]
                   and fault.get("name") in (None, d.get("metadata", {}).get("name"))), None)
    try:
        for path in fault.get("delete", []):
            parent, key = at(target, path)
            del parent[key]
        for path, value in (fault.get("set") or {}).items():
            parent, key = at(target, path)
            parent[key] = value
    except (KeyError, IndexError, TypeError) as error:
        problems.append(f"the fault \"{fault['what']}\" does not apply to {fault['file']}: no {error}")
        continue
    rules = {rule for rule, _ in Checks(broken).run()}
    if fault["rule"] not in rules:
        problems.append(f"the check missed a fault ({fault['what']}): expected the rule "
                        f"\"{fault['rule']}\", got {sorted(rules) or 'none'}")

for p in problems:
    print(f"FAILED: {p}", file=sys.stderr)
if problems:
    sys.exit(1)
objects = [{"file": name, "object": d} for name, docs in manifests.items() for d in docs]
print(f"{len(objects)} objects parse, hold the fields the documentation relies on and meet the restricted "
      f"Pod Security level; {len(faults)} broken copies caught")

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
