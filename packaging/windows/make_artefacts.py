#!/usr/bin/env python3
"""Makes the Windows artefacts of one version of Corvel from the built program:

  OUT/payload/corvel.exe                     the program, signed
  OUT/payload/WebView2Loader.dll             the runtime's loader, as it came (Microsoft signs it)
  OUT/payload/...                            the program files that VALUES.json lists as
                                             extra_files, signed (installer.nsi and corvel.wxs
                                             name the files that they install)
  OUT/<package>-<version>-x64-setup.exe      the per-user installer (NSIS), signed, and the
                                             uninstaller that it writes, signed before it is packed
  OUT/<package>-<version>-x64.msi            the per-machine package (wixl) with its custom
                                             action's DLL, both signed

  make_artefacts.py --values VALUES.json --program corvel.exe --loader WebView2Loader.dll
                    --msi-actions msi_actions.dll --version X.Y.Z --out OUT [signing options]

VALUES.json holds the product's values, as the build reads them from the program's own headers:
name, identifier, package_name, publisher, copyright, runtime_download_url, icon (a path) and
extra_files (paths of more program files to install beside the program).

Signing (Authenticode, SHA-256, with osslsigncode) takes a certificate and its key, either
  --pkcs12 FILE --password-file FILE
or
  --certificate FILE --key FILE [--password-file FILE]      (PEM; the password of an encrypted key)
and, to give each signature an RFC 3161 timestamp, --timestamp URL. Without a certificate the
artefacts are made unsigned and the script says so, once. The key and the password are read by
osslsigncode from their files; neither is copied, printed or written anywhere.

  make_artefacts.py sign FILE [signing options]

signs one file in place: makensis calls it for the installer and for the uninstaller.
"""

import argparse
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import uuid
from pathlib import Path

HERE = Path(__file__).resolve().parent
# The namespace of the package's ProductCodes: the UpgradeCode in corvel.wxs. A version's
# ProductCode is derived from it and the version, so a rebuild of one version is the same product
# and every new version is a new one.
UPGRADE_CODE = uuid.UUID("5D595F1B-950E-4338-A0F8-5FE8E534E4FA")
# The shortcut property that holds an Application User Model ID (PKEY_AppUserModel_ID).
APP_USER_MODEL_ID_KEY = "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, 5"


class Failure(Exception):
    pass


def add_signing_options(parser):
    parser.add_argument("--pkcs12", type=Path, help="PKCS#12 file of the certificate and its key")
    parser.add_argument("--certificate", type=Path, help="PEM certificate (with its chain)")
    parser.add_argument("--key", type=Path, help="PEM private key of the certificate")
    parser.add_argument("--password-file", type=Path,
                        help="file whose first line is the password of the PKCS#12 file or key")
    parser.add_argument("--timestamp", help="address of an RFC 3161 timestamp server")


def signing_arguments(options):
    """The part of osslsigncode's command line that names the certificate, or None to sign
    nothing."""
    if options.pkcs12 and (options.certificate or options.key):
        raise Failure("give either --pkcs12 or --certificate and --key, not both")
    if options.pkcs12:
        if not options.password_file:
            raise Failure("--pkcs12 needs --password-file")
        files = [("-pkcs12", options.pkcs12)]
    elif options.certificate or options.key:
        if not (options.certificate and options.key):
            raise Failure("--certificate and --key go together")
        files = [("-certs", options.certificate), ("-key", options.key)]
    else:
        if options.password_file or options.timestamp:
            raise Failure("a password file or a timestamp server without a certificate")
        return None
    if options.password_file:
        files.append(("-readpass", options.password_file))
    arguments = []
    for flag, path in files:
        if not path.is_file():
            raise Failure(f"{flag[1:]}: no such file: {path}")
        arguments += [flag, str(path.resolve())]
    if options.timestamp:
        arguments += ["-ts", options.timestamp]
    return arguments


def sign(path, signing, description):
    """Signs the file at `path` in place."""
    signed = path.with_name(path.name + ".signing")
    command = ["osslsigncode", "sign", *signing, "-h", "sha256", "-n", description,
               "-in", str(path), "-out", str(signed)]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        signed.unlink(missing_ok=True)
        raise Failure(f"osslsigncode could not sign {path.name}:\n{result.stdout.strip()}")
    os.replace(signed, path)


def run(command, cwd=None):
    result = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True)
    if result.returncode != 0:
        raise Failure(f"{Path(command[0]).name} failed:\n{result.stdout.strip()}")


def version_numbers(version):
    parts = version.split(".")
    if len(parts) != 3 or not all(p.isdigit() and int(p) < 65536 for p in parts):
        raise Failure(f"the version must be three numbers, not '{version}'")
    return parts


def nsis_text(value):
    """A value as NSIS reads it inside double quotes."""
    return value.replace("$", "$$").replace('"', '$\\"').replace("\n", "$\\n")


def make_installer(values, version, payload, out, signing, work, options):
    defines = work / "installer-defines.nsh"
    entries = {
        "PRODUCT_NAME": values["name"],
        "PRODUCT_IDENTIFIER": values["identifier"],
        "PUBLISHER": values["publisher"],
        "COPYRIGHT": values["copyright"],
        "VERSION": version,
        "VERSION_QUAD": version + ".0",
        "RUNTIME_DOWNLOAD_URL": values["runtime_download_url"],
        "PAYLOAD": str(payload),
        "PROGRAM_NAME": values["program_name"],
        "LOADER_NAME": values["loader_name"],
        "UPDATER_NAME": values["updater_name"],
        "ICON": values["icon"],
        "OUTFILE": str(out),
    }
    text = "; Written by make_artefacts.py.\n"
    text += "".join(f'!define {name} "{nsis_text(value)}"\n' for name, value in entries.items())
    if signing is not None:
        # makensis runs this script again on the uninstaller before it packs it, and on the
        # installer once it is written.
        command = [sys.executable, str(Path(__file__).resolve()), "sign", "%1",
                   "--description", values["name"], *signing_options(options)]
        text += f'!define SIGN_COMMAND "{nsis_text(shlex.join(command))}"\n'
    defines.write_text(text, encoding="utf-8")
    run(["makensis", "-V2", "-WX", "-INPUTCHARSET", "UTF8", f"-DDEFINES={defines}",
         str(HERE / "installer.nsi")])


def signing_options(options):
    """The signing options that this script was given, for a run of its own."""
    given = []
    for name in ("pkcs12", "certificate", "key", "password_file"):
        if getattr(options, name):
            given += ["--" + name.replace("_", "-"), str(getattr(options, name).resolve())]
    if options.timestamp:
        given += ["--timestamp", options.timestamp]
    return given


def make_msi(values, version, payload, out, signing, work):
    # wixl finds the files by paths relative to the folder that it runs in.
    shutil.copy(values["icon"], work / "corvel.ico")
    program = os.path.relpath(payload / values["program_name"], work)
    loader = os.path.relpath(payload / values["loader_name"], work)
    # The custom action's DLL, signed as well: application control may check the DLLs that
    # Windows Installer loads.
    shutil.copy(values["msi_actions"], work / "msi_actions.dll")
    if signing is not None:
        sign(work / "msi_actions.dll", signing, values["name"])
    product_code = str(uuid.uuid5(UPGRADE_CODE, version)).upper()
    msi = work / "unfinished.msi"
    run(["wixl", "-a", "x64",
         "-D", f"ProductName={values['name']}",
         "-D", f"ProductCode={product_code}",
         "-D", f"Publisher={values['publisher']}",
         "-D", f"Version={version}",
         "-D", f"Program={program}",
         "-D", f"ProgramName={values['program_name']}",
         "-D", f"Loader={loader}",
         "-D", f"LoaderName={values['loader_name']}",
         "-D", "Icon=corvel.ico",
         "-D", "MsiActions=msi_actions.dll",
         "-D", f"RuntimeDownloadUrl={values['runtime_download_url']}",
         "-o", str(msi), str(HERE / "corvel.wxs")], cwd=work)
    # The shortcut's Application User Model ID, the one the program gives itself: wixl writes
    # no MsiShortcutProperty table.
    table = work / "MsiShortcutProperty.idt"
    table.write_text(
        "MsiShortcutProperty\tShortcut_\tPropertyKey\tPropVariantValue\r\n"
        "s72\ts72\ts255\ts255\r\n"
        "MsiShortcutProperty\tMsiShortcutProperty\r\n"
        f"AppUserModelId\tStartMenuShortcut\t{APP_USER_MODEL_ID_KEY}\t{values['identifier']}\r\n",
        encoding="utf-8")
    run(["msibuild", str(msi), "-i", str(table)])
    if signing is not None:
        sign(msi, signing, values["name"])
    os.replace(msi, out)


def make(options):
    values = json.loads(options.values.read_text(encoding="utf-8"))
    version = options.version
    version_numbers(version)
    signing = signing_arguments(options)
    out = options.out.resolve()
    out.mkdir(parents=True, exist_ok=True)
    values["program_name"] = options.program.name
    values["loader_name"] = options.loader.name
    values["msi_actions"] = str(options.msi_actions)
    names = [f"{values['package_name']}-{version}-x64-setup.exe",
             f"{values['package_name']}-{version}-x64.msi"]

    # Everything is made in a work folder and moved into place at the end: a failed run leaves
    # no artefact behind, and a run leaves nothing else.
    with tempfile.TemporaryDirectory(prefix=".work-", dir=out) as work:
        work = Path(work)
        payload = work / "payload"
        payload.mkdir()
        programs = [options.program, *map(Path, values.get("extra_files", []))]
        for program in programs:
            shutil.copy(program, payload / program.name)
            if signing is not None:
                sign(payload / program.name, signing, values["name"])
        shutil.copy(options.loader, payload / options.loader.name)
        make_installer(values, version, payload, work / names[0], signing, work, options)
        make_msi(values, version, payload, work / names[1], signing, work)
        (out / "payload").mkdir(exist_ok=True)
        for name in [p.name for p in programs] + [options.loader.name]:
            os.replace(payload / name, out / "payload" / name)
        for name in names:
            os.replace(work / name, out / name)
    if signing is None:
        print(f"The Windows artefacts of {values['name']} {version} are not signed: no signing "
              "certificate is configured (see \"Deploying on Windows\" in README.md).")


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "sign":
        parser = argparse.ArgumentParser(prog="make_artefacts.py sign")
        parser.add_argument("command")
        parser.add_argument("file", type=Path)
        parser.add_argument("--description", required=True, help="the name the signature gives")
        add_signing_options(parser)
        options = parser.parse_args()
        signing = signing_arguments(options)
        if signing is None:
            raise Failure("sign: no certificate given")
        sign(options.file, signing, options.description)
        return
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--values", type=Path, required=True)
    parser.add_argument("--program", type=Path, required=True)
    parser.add_argument("--loader", type=Path, required=True)
    parser.add_argument("--msi-actions", type=Path, required=True,
                        help="the DLL of the package's custom action (msi_actions.cpp)")
    parser.add_argument("--version", required=True)
    parser.add_argument("--out", type=Path, required=True)
    add_signing_options(parser)
    make(parser.parse_args())


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print(f"make_artefacts.py: {failure}", file=sys.stderr)
        sys.exit(1)
