"""Set-up of the stand-in download host: a minisign key pair made on this machine and a
small base archive (the stand-in engine and the layout the program expects), signed with it.

Everything lives in a state folder outside the source tree (build/standins-state by
default); the key pair is made once and never leaves that folder.
"""

import hashlib
import io
import os
import random
import subprocess
import tarfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
ENGINE = HERE / "engine"
REPO = HERE.parent.parent
VERSION_STAMP = REPO / "shell" / "sidecar" / "required-base-version.txt"
MODEL_FOLDER = "models/kelvorane--koelectra-base-klue-ner"
# Incompressible filler in the model folder, so that a download has something to show.
DEFAULT_FILLER_BYTES = 6 * 1024 * 1024


def required_version():
    return VERSION_STAMP.read_text(encoding="utf-8").strip()


def ensure_key_pair(state):
    """The minisign key pair of this machine's stand-ins: (public key line, secret key path)."""
    keys = state / "keys"
    public, secret = keys / "base.pub", keys / "base.key"
    if not (public.is_file() and secret.is_file()):
        keys.mkdir(parents=True, exist_ok=True)
        os.chmod(keys, 0o700)
        for stale in (public, secret):
            stale.unlink(missing_ok=True)
        subprocess.run(["minisign", "-G", "-W", "-p", str(public), "-s", str(secret)],
                       check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    lines = public.read_text(encoding="utf-8").splitlines()
    return lines[1].strip(), secret


def engine_files():
    """(name inside the archive, source path) of the stand-in engine."""
    files = [("python.exe", ENGINE / "python.exe")]
    for source in sorted((ENGINE / "quorvantix").glob("*.py")):
        files.append((f"quorvantix/{source.name}", source))
    return files


def fingerprint(version, public_key, filler_bytes):
    digest = hashlib.sha256()
    digest.update(f"{version}\n{public_key}\n{filler_bytes}\n".encode())
    for name, source in engine_files():
        digest.update(name.encode() + b"\0" + source.read_bytes() + b"\0")
    return digest.hexdigest()


def add_bytes(archive, name, data, mode=0o644):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    info.mode = mode
    info.mtime = 1_700_000_000
    archive.addfile(info, io.BytesIO(data))


def add_folder(archive, name):
    info = tarfile.TarInfo(name)
    info.type = tarfile.DIRTYPE
    info.mode = 0o755
    info.mtime = 1_700_000_000
    archive.addfile(info)


def write_archive(path, version, filler_bytes):
    """The base: its stamp and interpreter at the top (no enclosing folder), the engine, a
    Java folder and the model folder the launch names."""
    with tarfile.open(path, "w:gz", compresslevel=6) as archive:
        add_bytes(archive, "base-version.txt", f"{version}\n".encode())
        for name, source in engine_files():
            add_bytes(archive, name, source.read_bytes(), 0o755 if name == "python.exe" else 0o644)
        add_folder(archive, "jre")
        add_folder(archive, "jre/bin")
        add_folder(archive, "models")
        add_folder(archive, MODEL_FOLDER)
        add_bytes(archive, f"{MODEL_FOLDER}/README.txt",
                  "Stand-in model folder: the stand-in engine uses rules, not a model.\n".encode())
        add_bytes(archive, f"{MODEL_FOLDER}/filler.bin", random.Random(version).randbytes(filler_bytes))


def ensure_base(state, filler_bytes=DEFAULT_FILLER_BYTES):
    """Builds (when its inputs changed) and signs the base under state/host/base/VERSION/.
    Returns (host root, version, public key line, archive path)."""
    version = required_version()
    public_key, secret = ensure_key_pair(state)
    root = state / "host"
    folder = root / "base" / version
    archive = folder / f"sidecar-base-{version}.tar.gz"
    stamp = folder / ".inputs"
    wanted = fingerprint(version, public_key, filler_bytes)
    if not (archive.is_file() and stamp.is_file() and stamp.read_text() == wanted):
        folder.mkdir(parents=True, exist_ok=True)
        partial = archive.with_suffix(".partial")
        write_archive(partial, version, filler_bytes)
        partial.replace(archive)
        signature = Path(str(archive) + ".minisig")
        signature.unlink(missing_ok=True)
        subprocess.run(["minisign", "-S", "-s", str(secret), "-m", str(archive), "-x", str(signature),
                        "-t", f"quorvantix stand-in base {version}"],
                       check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        sha = hashlib.sha256(archive.read_bytes()).hexdigest()
        Path(str(archive) + ".sha256").write_text(f"{sha}  {archive.name}\n")
        stamp.write_text(wanted)
    return root, version, public_key, archive
