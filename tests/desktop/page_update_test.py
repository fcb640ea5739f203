"""The update check and install from the settings view, against manifests and builds served
on this machine: HTTPS with a throwaway authority that the program's downloads trust through
CURL_CA_BUNDLE, and plain HTTP for the page's own download."""

import hashlib
import json
import os
import shutil
import subprocess
import tempfile
import unittest

import desktop as desktop_module
from desktop import BUILD_DIR, PROGRAM, Desktop, WebDriver, wait_for
from page_helpers import LocalServer, Page, record, write_history

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
DOWNLOAD_FAILED = "Download failed (both curl and wget failed; check the network)"
# A build that trusts the test publisher key (made by `make test`, see the Makefile).
UPDATE_TEST_DIR = os.environ.get("NIMBREL_UPDATE_TEST_DIR", os.path.join(ROOT, "build", "update-test"))


def manifest(**members):
    return 200, json.dumps(members).encode()


class UpdateCase(unittest.TestCase):
    """One program whose update address points at a local HTTPS server."""

    program = PROGRAM
    update_path = "/update.json"

    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.https = LocalServer(self.desktop.home, {})
        self.addCleanup(self.https.close)
        self.http = LocalServer(self.desktop.home, {}, tls=False)
        self.addCleanup(self.http.close)
        self.desktop.env["CURL_CA_BUNDLE"] = self.https.ca_file
        write_history(self.desktop, [record(1, "text", "words", 0)],
                      settings={"updateUrl": self.update_url()})
        self.driver = self.start_driver()
        self.addCleanup(self.driver.close)
        self.page = Page(self.driver)
        self.page.wait_cards([1])
        self.page.click("[data-role=settings]")
        wait_for(lambda: self.page.text("[data-role=version]") == "v1.0.0", what="the version")

    def update_url(self):
        return self.https.url(self.update_path)

    def start_driver(self):
        return WebDriver(self.desktop)

    def check(self):
        """Presses the check button and waits for a new update box or result line."""
        outcome = "[data-role=update-box], [data-role=update-result]"
        self.page.js(f"document.querySelectorAll('{outcome}').forEach((e) => e.dataset.seen = '1')")
        self.page.click("[data-role=check]")
        wait_for(lambda: self.page.js(
            f"return [...document.querySelectorAll('{outcome}')].some((e) => !e.dataset.seen)"
            " && !document.querySelector('[data-role=check]').disabled"), timeout=60, what="the check to end")

    def result(self):
        return self.page.text("[data-role=update-result]")

    def install_message(self):
        wait_for(lambda: not self.page.js("return document.querySelector('[data-role=install]').disabled")
                 and self.page.exists("[data-role=update-message]"), timeout=60, what="the install to fail")
        return self.page.text("[data-role=update-message]")


class PageUpdateCheckTest(UpdateCase):
    def test_check_outcomes(self):
        self.https.routes["/update.json"] = manifest(
            version="v1.3.0", releaseDate="2026-03-01", changelog="  Faster search \r\n\n   \nNew icons\n",
            downloadUrl=self.https.url("/nimbrel"), forceUpdate=True)
        self.check()
        self.assertEqual(self.page.text("[data-role=update-version]"), "v1.3.0")
        self.assertEqual(self.page.text("[data-role=update-date]"), "Published 2026-03-01")
        self.assertEqual(self.page.text("[data-role=update-force]"), "Force update")
        self.assertEqual(self.page.texts("[data-role=changelog] li"), ["• Faster search", "• New icons"])
        self.assertEqual(self.page.text("[data-role=install]"), "Update now")
        self.assertIn("The app restarts automatically after the download.", self.page.text("[data-role=update-box]"))
        self.assertFalse(self.page.exists("[data-role=update-result]"))

        for served, expected in [
            (manifest(version="1.0.0"), "You're up to date"),
            (manifest(version="1.0"), "You're up to date"),
            (manifest(releaseDate="2026-03-01"), "Check failed: update.json 缺少 version 字段"),
            ((404, b"gone"), f"Check failed: {DOWNLOAD_FAILED}"),
        ]:
            self.https.routes["/update.json"] = served
            self.check()
            self.assertFalse(self.page.exists("[data-role=update-box]"))
            self.assertEqual(self.result(), expected)

        self.https.routes["/update.json"] = (200, b"<html>not a manifest</html>")
        self.check()
        self.assertRegex(self.result(), r"^Check failed: \S")

        # The manifest's failure text is the same in every language.
        self.page.click("[data-role=language] option[value=zh-CN]")
        self.https.routes["/update.json"] = manifest(version="")
        self.check()
        self.assertEqual(self.result(), "检查失败：update.json 缺少 version 字段")

    def test_install_falls_back_to_the_page_download_and_shows_its_failure(self):
        self.assertTrue(os.path.getsize(PROGRAM) > 1_000_000)
        with open(PROGRAM, "rb") as file:
            self.http.routes["/unsigned"] = (200, file.read())
        cases = [
            # The program refuses plain HTTP; the page's own download gets a 404.
            (self.http.url("/missing"), "Check failed: HTTP 404"),
            # The page downloads an unsigned build; this build installs none at all.
            (self.http.url("/unsigned"),
             "Check failed: This build has no publisher key: updates cannot be installed"),
        ]
        for url, expected in cases:
            self.https.routes["/update.json"] = manifest(version="2.0", downloadUrl=url)
            self.check()
            self.page.click("[data-role=install]")
            self.assertEqual(self.install_message(), expected)
        self.assertIn("/unsigned", self.http.requests)

    def test_an_offer_without_download_address_installs_nothing(self):
        self.https.routes["/update.json"] = manifest(version="2.0")
        self.check()
        self.page.click("[data-role=install]")
        self.assertEqual(self.page.text("[data-role=install]"), "Update now")
        self.assertFalse(self.page.exists("[data-role=update-message]"))


class PagePlainHttpAddressTest(UpdateCase):
    def update_url(self):
        return self.http.url("/update.json")

    def test_a_plain_http_address_is_refused(self):
        self.http.routes["/update.json"] = manifest(version="9.0")
        self.check()
        self.assertEqual(self.result(), "Check failed: Only https addresses are allowed")
        self.assertEqual(self.http.requests, [])


@unittest.skipUnless(os.path.isfile(os.path.join(UPDATE_TEST_DIR, "nimbrel")),
                     "no build with the test publisher key (make test builds one)")
class PageSignedInstallTest(UpdateCase):
    """The whole way: a build that trusts the test key installs a signed build and restarts."""

    def start_driver(self):
        self.install_dir = tempfile.mkdtemp(prefix="nimbrel-install-", dir=self.desktop.home)
        self.installed = os.path.join(self.install_dir, "nimbrel")
        shutil.copy2(os.path.join(UPDATE_TEST_DIR, "nimbrel"), self.installed)
        self.signed = os.path.join(self.desktop.home, "nimbrel-signed")
        subprocess.run([os.path.join(ROOT, "tools", "sign-release.sh"), "sign",
                        os.path.join(UPDATE_TEST_DIR, "publisher.pem"), self.installed, "1.1.0",
                        self.signed],
                       check=True, capture_output=True)
        with open(self.signed, "rb") as file:
            self.signed_bytes = file.read()
        self.https.routes["/nimbrel"] = (200, self.signed_bytes)
        saved = desktop_module.PROGRAM
        desktop_module.PROGRAM = self.installed
        try:
            return WebDriver(self.desktop)
        finally:
            desktop_module.PROGRAM = saved

    def running_copies(self):
        found = self.desktop.run(["pgrep", "-f", f"^{self.installed}( |$)"], text=True).stdout.split()
        return {int(pid) for pid in found}

    def test_a_signed_build_replaces_the_program_and_starts(self):
        (first,) = self.running_copies()
        self.addCleanup(lambda: [os.kill(pid, 15) for pid in self.running_copies()])
        self.https.routes["/update.json"] = manifest(version="1.1.0", downloadUrl=self.https.url("/nimbrel"))
        self.check()
        self.page.click("[data-role=install]")
        wait_for(lambda: first not in self.running_copies(), timeout=60, what="the old program to end")
        (second,) = wait_for(self.running_copies, timeout=20, what="the new program")
        self.assertNotEqual(second, first)
        with open(self.installed, "rb") as file:
            self.assertEqual(hashlib.sha256(file.read()).digest(), hashlib.sha256(self.signed_bytes).digest())
        self.assertIn("/nimbrel", self.https.requests)
        wait_for(lambda: self.desktop.visible_windows("^Nimbrel$"), timeout=20, what="the new window")
        # The new program's start removes what the replacement left behind.
        wait_for(lambda: os.listdir(self.install_dir) == ["nimbrel"], timeout=20,
                 what=f"no leftovers (found {os.listdir(self.install_dir)})")


if __name__ == "__main__":
    unittest.main()
