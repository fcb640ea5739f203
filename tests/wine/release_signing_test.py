"""The Windows release signing, with a throwaway certificate authority and a time-stamp
server of the test's own (openssl ts behind a local HTTP server): the program, its console
twin, the installer and the uninstaller the installer writes all carry the publisher's
signature and a time stamp, and a certificate that is not the build's publisher signs nothing."""
import http.server
import os
import pathlib
import shutil
import subprocess
import tempfile
import threading
import unittest

from program_test import BUILD, ROOT, STATE, run

SCRIPT = ROOT / "tools" / "sign-windows-release.sh"
PUBLISHER = "CN=Nimbrel Test Publisher, O=Nimbrel Tests"
NEEDED = ["nimbrel.exe", "nimbrel.com", "WebView2Loader.dll", "generated/nimbrel.ico"]


def tools_missing():
    return [tool for tool in ("osslsigncode", "makensis", "openssl", "zip") if not shutil.which(tool)]


def openssl(folder, *args):
    subprocess.run(["openssl", *args], cwd=folder, check=True, capture_output=True)


def time_stamp_server(folder):
    """An RFC 3161 time-stamp authority on a local port: each request answered by openssl ts."""
    class Stamper(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            request = folder / "request.tsq"
            request.write_bytes(self.rfile.read(int(self.headers["Content-Length"])))
            openssl(folder, "ts", "-reply", "-config", "extensions.cnf", "-queryfile",
                    "request.tsq", "-inkey", "stamper.key", "-signer", "stamper.pem", "-chain",
                    "authority.pem", "-out", "reply.tsr")
            reply = (folder / "reply.tsr").read_bytes()
            self.send_response(200)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

        def log_message(self, *_):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Stamper)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def verify(folder, file):
    return subprocess.run(["osslsigncode", "verify", "-in", str(file), "-CAfile",
                           str(folder / "authority.pem"), "-TSA-CAfile",
                           str(folder / "authority.pem")], capture_output=True, text=True)


@unittest.skipIf(tools_missing() or not all((BUILD / f).exists() for f in NEEDED),
                 "no osslsigncode, makensis or WebView2 SDK here")
class ReleaseSigning(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The update tests' throwaway authority, signers and time-stamp signer.
        cls.folder = pathlib.Path(tempfile.mkdtemp(prefix="nimbrel-signing-"))
        subprocess.run([str(ROOT / "tests" / "win32" / "make_signed_files.sh"),
                        str((BUILD / "nimbrel.com").resolve()), str(cls.folder)], check=True,
                       capture_output=True, stdin=subprocess.DEVNULL)
        cls.server = time_stamp_server(cls.folder)

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def build_with_publisher(self, publisher):
        """A build folder holding the built files, configured with `publisher`."""
        build = self.folder / "build"
        shutil.rmtree(build, ignore_errors=True)
        (build / "generated").mkdir(parents=True)
        for file in NEEDED:
            shutil.copy(BUILD / file, build / file)
        (build / "CMakeCache.txt").write_text(
            f"NIMBREL_UPDATE_PUBLISHER:STRING={publisher}\nCMAKE_PROJECT_VERSION:STATIC=1.0.0\n")
        return build

    def sign(self, build, signer):
        environment = dict(os.environ, NIMBREL_SIGN_CERTS=str(self.folder / f"{signer}.pem"),
                           NIMBREL_SIGN_KEY=str(self.folder / f"{signer}.key"),
                           NIMBREL_TIMESTAMP_URL=f"http://127.0.0.1:{self.server.server_port}/",
                           NIMBREL_SIGN_CA=str(self.folder / "authority.pem"))
        return subprocess.run([str(SCRIPT), str(build)], env=environment, capture_output=True,
                              text=True, timeout=600, stdin=subprocess.DEVNULL)

    def test_every_file_is_signed_and_time_stamped_and_the_uninstaller_too(self):
        build = self.build_with_publisher(PUBLISHER)
        signed = self.sign(build, "publisher")
        self.assertEqual(signed.returncode, 0, signed.stderr)
        release = build / "release"
        installer = release / "nimbrel-1.0.0-setup.exe"
        for file in (release / "program" / "nimbrel.exe", release / "program" / "nimbrel.com",
                     installer):
            answer = verify(self.folder, file)
            self.assertEqual(answer.returncode, 0, f"{file.name}: {answer.stdout}{answer.stderr}")
            self.assertIn("Timestamp Server Signature verification: ok", answer.stdout)
            self.assertIn("Subject: /CN=Nimbrel Test Publisher/O=Nimbrel Tests", answer.stdout)

        # The uninstaller exists only once the installer has run: installed into a folder of
        # the test's own, it is there signed too.
        target = STATE / "prefix" / "drive_c" / "nimbrel-signed"
        shutil.rmtree(target, ignore_errors=True)
        self.assertEqual(run(str(installer), "/S", r"/D=C:\nimbrel-signed", timeout=120).returncode, 0)
        uninstaller = target / "uninstall.exe"
        answer = verify(self.folder, uninstaller)
        self.assertEqual(answer.returncode, 0, answer.stdout + answer.stderr)
        self.assertIn("Timestamp Server Signature verification: ok", answer.stdout)
        self.assertEqual(verify(self.folder, target / "nimbrel.exe").returncode, 0)
        # Signed after it was made, it still passes its own integrity check and runs.
        self.assertEqual(run(str(uninstaller), "/S", timeout=120).returncode, 0)

    def test_a_certificate_that_is_not_the_builds_publisher_signs_nothing(self):
        build = self.build_with_publisher(PUBLISHER)
        refused = self.sign(build, "other")
        self.assertEqual(refused.returncode, 1)
        self.assertIn('"CN=Someone Else" is not the build\'s update publisher', refused.stderr)
        self.assertFalse((build / "release").exists())

        no_updates = self.sign(self.build_with_publisher(""), "publisher")
        self.assertEqual(no_updates.returncode, 1)
        self.assertIn("this build takes no updates", no_updates.stderr)


if __name__ == "__main__":
    unittest.main()
