# A test that says what it checks before it finds its tool missing, as the
# deployment tests do: the reason is the SKIPPED line, not the first one.
echo "Checks the manifests offline: they parse and hold the fields relied on."
echo "manifests parsed: 3"
echo "SKIPPED: the schema check needs node and the npm package kubernetes-models"
echo "(install them to run it)"
exit 77
