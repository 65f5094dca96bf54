"""The rules of Kubernetes' "restricted" Pod Security level (which holds the
"baseline" level's), checked on the pod template of a workload object the way
the Pod Security admission checks a pod: every container, init container and
ephemeral container, with the pod's security context as the fallback where
Kubernetes allows one.

  violations(obj) -> [(rule, detail), ...]   # empty when the pod would be admitted

Each rule is named as the Pod Security Standards name it, so that a failure
reads against their documentation.
"""

# Capabilities the baseline level lets a container add; restricted allows
# NET_BIND_SERVICE alone.
BASELINE_CAPABILITIES = {"AUDIT_WRITE", "CHOWN", "DAC_OVERRIDE", "FOWNER", "FSETID", "KILL", "MKNOD",
                         "NET_BIND_SERVICE", "SETFCAP", "SETGID", "SETPCAP", "SETUID", "SYS_CHROOT"}
RESTRICTED_CAPABILITIES = {"NET_BIND_SERVICE"}
SAFE_SYSCTLS = {"kernel.shm_rmid_forced", "net.ipv4.ip_local_port_range", "net.ipv4.ip_unprivileged_port_start",
                "net.ipv4.tcp_syncookies", "net.ipv4.ping_group_range", "net.ipv4.ip_local_reserved_ports",
                "net.ipv4.tcp_keepalive_time", "net.ipv4.tcp_fin_timeout", "net.ipv4.tcp_keepalive_intvl",
                "net.ipv4.tcp_keepalive_probes"}
SELINUX_TYPES = {None, "", "container_t", "container_init_t", "container_kvm_t", "container_engine_t"}
RESTRICTED_VOLUMES = {"configMap", "csi", "downwardAPI", "emptyDir", "ephemeral", "persistentVolumeClaim",
                      "projected", "secret"}
SECCOMP_ALLOWED = {"RuntimeDefault", "Localhost"}


def pod_template(obj):
    """The pod's metadata and spec of a workload object, or None for a kind
    that holds no pod."""
    kind = obj.get("kind")
    spec = obj.get("spec") or {}
    if kind == "Pod":
        return obj.get("metadata") or {}, spec
    if kind == "CronJob":
        spec = ((spec.get("jobTemplate") or {}).get("spec")) or {}
    elif kind not in {"Job", "DaemonSet", "Deployment", "StatefulSet", "ReplicaSet", "ReplicationController"}:
        return None
    template = spec.get("template") or {}
    return template.get("metadata") or {}, template.get("spec") or {}


def containers(pod):
    for key in ("initContainers", "containers", "ephemeralContainers"):
        for container in pod.get(key) or []:
            yield container


def violations(obj):
    template = pod_template(obj)
    if template is None:
        return []
    metadata, pod = template
    found = []

    def fault(rule, detail):
        found.append((rule, detail))

    pod_context = pod.get("securityContext") or {}
    all_containers = list(containers(pod))

    def context(container):
        return container.get("securityContext") or {}

    # Baseline.
    for key in ("hostNetwork", "hostPID", "hostIPC"):
        if pod.get(key):
            fault("host namespaces", f"{key} is true")
    windows = [pod_context.get("windowsOptions") or {}] + [context(c).get("windowsOptions") or {}
                                                            for c in all_containers]
    if any(w.get("hostProcess") for w in windows):
        fault("HostProcess", "windowsOptions.hostProcess is true")
    for volume in pod.get("volumes") or []:
        if "hostPath" in volume:
            fault("hostPath volumes", f"volume {volume.get('name')} is a hostPath")
    for c in all_containers:
        name = c.get("name")
        if context(c).get("privileged"):
            fault("privileged containers", f"{name} is privileged")
        for port in c.get("ports") or []:
            if port.get("hostPort"):
                fault("host ports", f"{name} uses the host port {port['hostPort']}")
        if context(c).get("procMount", "Default") != "Default":
            fault("/proc mount type", f"{name} has procMount {context(c)['procMount']}")
    for where, ctx in [("the pod", pod_context)] + [(c.get("name"), context(c)) for c in all_containers]:
        apparmor = (ctx.get("appArmorProfile") or {}).get("type")
        if apparmor not in (None, "RuntimeDefault", "Localhost"):
            fault("AppArmor", f"{where} has the AppArmor profile {apparmor}")
        selinux = ctx.get("seLinuxOptions") or {}
        if selinux.get("type") not in SELINUX_TYPES or selinux.get("user") or selinux.get("role"):
            fault("SELinux", f"{where} sets seLinuxOptions {selinux}")
    for key, value in (metadata.get("annotations") or {}).items():
        if key.startswith("container.apparmor.security.beta.kubernetes.io/") and not (
                value == "runtime/default" or value.startswith("localhost/")):
            fault("AppArmor", f"annotation {key}: {value}")
    for sysctl in pod_context.get("sysctls") or []:
        if sysctl.get("name") not in SAFE_SYSCTLS:
            fault("sysctls", f"sysctl {sysctl.get('name')} is not a safe one")

    # Restricted.
    for volume in pod.get("volumes") or []:
        kinds = set(volume) - {"name"}
        if not kinds <= RESTRICTED_VOLUMES:
            fault("volume types", f"volume {volume.get('name')} is a {', '.join(sorted(kinds))}")
    for c in all_containers:
        name = c.get("name")
        if context(c).get("allowPrivilegeEscalation") is not False:
            fault("privilege escalation", f"{name} does not set allowPrivilegeEscalation: false")
        capabilities = context(c).get("capabilities") or {}
        if "ALL" not in (capabilities.get("drop") or []):
            fault("capabilities", f"{name} does not drop ALL capabilities")
        added = set(capabilities.get("add") or [])
        if not added <= RESTRICTED_CAPABILITIES:
            fault("capabilities", f"{name} adds {', '.join(sorted(added - RESTRICTED_CAPABILITIES))}")
        # runAsNonRoot: the container's own setting, else the pod's.
        non_root = context(c).get("runAsNonRoot", pod_context.get("runAsNonRoot"))
        if non_root is not True:
            fault("running as non-root", f"{name} does not run with runAsNonRoot: true")
        if context(c).get("runAsUser") == 0:
            fault("running as non-root user", f"{name} sets runAsUser: 0")
        seccomp = (context(c).get("seccompProfile") or pod_context.get("seccompProfile") or {}).get("type")
        if seccomp not in SECCOMP_ALLOWED:
            fault("seccomp", f"{name} has the seccomp profile {seccomp or 'unset'}, not RuntimeDefault or Localhost")
    if pod_context.get("runAsNonRoot") is False:
        fault("running as non-root", "the pod sets runAsNonRoot: false")
    if pod_context.get("runAsUser") == 0:
        fault("running as non-root user", "the pod sets runAsUser: 0")
    pod_seccomp = (pod_context.get("seccompProfile") or {}).get("type")
    if pod_seccomp is not None and pod_seccomp not in SECCOMP_ALLOWED:
        fault("seccomp", f"the pod has the seccomp profile {pod_seccomp}")
    return found
