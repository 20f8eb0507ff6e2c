"""The package as editors and help() see it: the stubs name exactly what
the module has, and everything public is documented."""

import ast
import dataclasses
import inspect
import pathlib

import velquor


def stub_names():
    tree = ast.parse(pathlib.Path(velquor.__file__).with_suffix(".pyi").read_text())
    names, members = set(), {}
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
        elif isinstance(node, ast.Assign):
            names.update(target.id for target in node.targets)
        if isinstance(node, ast.ClassDef):
            members[node.name] = {
                item.name if isinstance(item, ast.FunctionDef) else item.target.id
                for item in node.body
                if isinstance(item, (ast.FunctionDef, ast.AnnAssign))
            }
    return names, members


def public(names):
    return {name for name in names if not name.startswith("_")}


def test_stubs_name_every_public_member():
    names, members = stub_names()
    aliases = {"Row", "Words", "Description", "Programs"}  # type aliases of the stubs only
    assert public(names) - aliases == public(dir(velquor)) - {"annotations"}
    for name, stubbed in members.items():
        cls = getattr(velquor, name)
        if issubclass(cls, BaseException) or issubclass(cls, velquor.ErrorKind.__mro__[1]):
            continue  # exceptions and enums carry their base classes' members
        actual = {f.name for f in dataclasses.fields(cls)} if dataclasses.is_dataclass(cls) else public(vars(cls))
        assert public(stubbed) == actual, name


def test_public_functions_and_classes_are_documented():
    for name in public(dir(velquor)):
        value = getattr(velquor, name)
        if inspect.isroutine(value) or inspect.isclass(value):
            assert value.__doc__ and len(value.__doc__.strip()) > 20, name
    assert "sender_logical: int" in velquor.Topology.multicast.__doc__
    assert velquor.Topology.__module__ == "velquor" and velquor.ExchangeError.__module__ == "velquor"
