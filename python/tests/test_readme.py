"""The README's Python session runs as written: every prompt, every output."""

import doctest
import pathlib
import re

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def python_sessions():
    text = README.read_text(encoding="utf-8")
    section = text[text.index("\n## Python\n"):]
    section = section[: section.index("\n## ", 1)]
    return re.findall(r"```pycon\n(.*?)```", section, re.S)


def test_the_readme_session_runs_as_shown(tmp_path, monkeypatch):
    sessions = python_sessions()
    assert sessions, "the README's Python section shows no session"
    monkeypatch.chdir(tmp_path)
    parser = doctest.DocTestParser()
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    for number, session in enumerate(sessions):
        runner.run(parser.get_doctest(session, {}, f"README session {number}", str(README), 0))
    failed, attempted = runner.summarize(verbose=False)
    assert attempted > 10 and failed == 0
