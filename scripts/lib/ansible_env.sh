# Sourced by the scripts that run Ansible (check-deploy, check-package):
#   ansible_private_env <folder>
# makes <folder> Ansible's home and everything it writes: nothing of the
# account's Ansible set-up may change a verdict, and nothing may land
# outside the caller's temporary folder. HOME alone is not enough: Ansible
# takes its local and remote temporary folders, its collections' and
# Galaxy's caches from settings of their own, and ansible-lint and the
# Python it runs keep caches after the XDG folders. TMPDIR stays as it is:
# a Wine server started under another one would be a second server of the
# same prefix.
ansible_private_env() {
  local home=$1
  mkdir -p "$home"
  : >"$home/ansible.cfg"
  export HOME="$home" ANSIBLE_CONFIG="$home/ansible.cfg" ANSIBLE_HOME="$home/.ansible" \
    ANSIBLE_LOCAL_TEMP="$home/.ansible/tmp" ANSIBLE_REMOTE_TEMP="$home/.ansible/remote-tmp" \
    ANSIBLE_GALAXY_CACHE_DIR="$home/.ansible/galaxy_cache" \
    ANSIBLE_PERSISTENT_CONTROL_PATH_DIR="$home/.ansible/pc" \
    ANSIBLE_SSH_CONTROL_PATH_DIR="$home/.ansible/cp" \
    XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_STATE_HOME="$home/.local/state" PYTHONPYCACHEPREFIX="$home/pycache" \
    ANSIBLE_NOCOLOR=1 ANSIBLE_LOCALHOST_WARNING=0 ANSIBLE_INVENTORY_UNPARSED_WARNING=0
}
