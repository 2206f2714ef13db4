# The stand-in modules' one reading of a Windows path given to them as a
# path of this machine: each backslash a "/", and Wine's drive Z: (the root
# of this machine, where TarvikCmd.exe under Wine sees the same files) left
# out.
def local_path(path):
    if len(path) >= 2 and path[:2].upper() == "Z:":
        path = path[2:]
    return path.replace("\\", "/")
