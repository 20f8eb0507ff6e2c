"""The Python sessions of the README and of docs/python.md run as written:
every prompt, every output, from a folder that holds the repository's
examples/ as the clone's root does."""

import doctest
import pathlib
import re
import shutil

ROOT = pathlib.Path(__file__).resolve().parents[2]
PAGES = [ROOT / "README.md", ROOT / "docs" / "python.md"]


def python_sessions(page):
    return re.findall(r"```pycon\n(.*?)```", page.read_text(encoding="utf-8"), re.S)


def test_every_session_runs_as_shown(tmp_path, monkeypatch):
    shutil.copytree(ROOT / "examples" / "exchanges", tmp_path / "examples" / "exchanges")
    monkeypatch.chdir(tmp_path)
    parser = doctest.DocTestParser()
    for page in PAGES:
        sessions = python_sessions(page)
        assert sessions, f"{page.name} shows no Python session"
        runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
        for number, session in enumerate(sessions):
            runner.run(parser.get_doctest(session, {}, f"{page.name} session {number}", str(page), 0))
        failed, attempted = runner.summarize(verbose=False)
        assert attempted > 3 and failed == 0, page.name
