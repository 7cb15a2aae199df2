// Placeholder until the first source lands; delete it then.
