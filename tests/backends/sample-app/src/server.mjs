// Sample back end (placeholder until the supervisor work lands).
